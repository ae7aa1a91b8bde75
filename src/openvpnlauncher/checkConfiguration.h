#pragma once

#include "LauncherRefusal.h"

#include <string>
#include <variant>
#include <vector>

// OpenVPN's line length: a longer line is read in pieces, each taken as a
// line of its own, so such a file is refused rather than read differently.
constexpr size_t maximumConfigLineLength = 255;

// A file that root OpenVPN is to get as an inline block instead of its name.
struct NamedFile {
    std::string directive; // "ca", "tls-auth", ...
    std::string name; // a plain base name in the configuration's directory
    std::string direction; // tls-auth only: its key direction, or empty
    std::string where; // "configuration line 4" or "--tls-crypt", for refusals
};

// One line of a checked configuration: its text as it was, or the file that
// takes its place.
struct ConfigurationLine {
    std::string text;
    NamedFile file; // file.name empty: the text stays
    // What the line gives, without a leading "--", or the tag of the inline
    // block it is part of; empty for a blank line or a comment.
    std::string directive;
};

// The one check of a configuration file that OpenVPN will read as root: every
// directive must be on the allow-list (OpenVpnDirectives.h) with values that
// fit it, or the file is refused with its line and directive. Lines are split
// the way OpenVPN splits them, with or without a leading "--"; inline blocks
// are allowed for the certificate and key kinds only. Each line keeps its
// directive's name, by which the site's remotes can be left out.
std::variant<std::vector<ConfigurationLine>, LauncherRefusal> checkConfiguration(
    const std::string &text);
