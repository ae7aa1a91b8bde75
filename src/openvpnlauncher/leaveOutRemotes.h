#pragma once

#include "checkConfiguration.h"

#include <vector>

// The configuration's lines without its own servers: every remote and
// remote-random line. OpenVPN adds the file's remotes to the command line's
// in one list and would try them, resolving their names itself, when the
// server the client chose fails.
std::vector<ConfigurationLine> leaveOutRemotes(const std::vector<ConfigurationLine> &lines);
