#pragma once

#include "LauncherRefusal.h"

#include <string>

// OpenVPN's line length: a longer line is read in pieces, each taken as a
// line of its own, so such a file is refused rather than read differently.
constexpr size_t maximumConfigLineLength = 255;

// The one check of a configuration file that OpenVPN will read as root:
// refuses, with its line and directive, whatever makes OpenVPN run programs,
// load code, write files or leave the configuration's directory (scripts,
// plugins, engines, logs, management, chroot, nested configurations, ...),
// script-security above 1, a password file, and file arguments that are not
// plain base names. Lines are split the way OpenVPN splits them, with or
// without a leading "--", and <connection> blocks are checked like the rest.
MaybeRefusal checkConfiguration(const std::string &text);
