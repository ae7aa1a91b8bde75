#pragma once

#include "LauncherRefusal.h"

#include <string>
#include <variant>
#include <vector>

// The driver's argument list as OpenVPN 2.6 takes it.
struct LaunchArguments {
    std::vector<std::string> arguments; // without the program name
    std::string directory; // the value of --cd
    std::string configName; // the value of --config
    size_t configIndex = 0; // where that value stands in arguments
};

// Drops --ncp-disable and adds --data-ciphers with the --cipher value after
// --cipher, drops --iproute with its value, refuses --scramble, a value
// missing at the end, a --tls-crypt or --tls-auth file that is not a plain
// base name, and a missing or repeated --cd or --config. Everything else
// stays as it is, in order.
std::variant<LaunchArguments, LauncherRefusal> rewriteArguments(
    const std::vector<std::string> &arguments);
