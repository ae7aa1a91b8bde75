#pragma once

#include "LauncherRefusal.h"

#include <string>
#include <variant>
#include <vector>

// What the client asks of one OpenConnect run. The launcher shares the
// OpenVPN launcher's exit codes: 64 not started with effective user id 0,
// 65 an untrusted file or directory, 66 a refused argument, 69 the switch to
// full root or a channel to the client failed, 70 the program could not be
// executed.
struct OpenConnectLaunch {
    std::string host; // a name, an IPv4 address or an IPv6 address without brackets
    int port = 0;
    int commandPort = 0;
    int statusPort = 0;
    bool noDtls = false;
    int reconnectTimeout = 0;
};

// Exactly the client's list: "https://HOST:PORT/", "--verbose",
// "--kelvoran-port-cmd-fd" PORT, "--kelvoran-port-cmd-fd-write" PORT,
// "--script" and the relay, optionally "--no-dtls", then
// "--reconnect-timeout" SECONDS. The relay must be relayPath.
std::variant<OpenConnectLaunch, LauncherRefusal> checkOpenConnectArguments(
    const std::vector<std::string> &arguments, const std::string &relayPath);

// Characters a path may hold when a shell reads it.
bool hasSafePathCharacters(const std::string &path);
