#pragma once

#include "LauncherRefusal.h"
#include "checkConfiguration.h"

#include <string>
#include <variant>
#include <vector>

// The driver's argument list as OpenVPN 2.6 takes it.
struct LaunchArguments {
    std::vector<std::string> arguments; // without the program name and --cd
    std::string directory; // the value of --cd
    std::string configName; // the value of --config
    size_t configIndex = 0; // where that value stands in arguments
    std::vector<NamedFile> files; // the files it names (--tls-crypt, ...), to go in inline
    bool ownRemote = false; // --remote given: the configuration's remotes stay out
    bool ownProxy = false; // --http-proxy or --socks-proxy given: so do its proxies
};

// Set to "1" by the client when its scramble relay carries the connection:
// the relay applies the scramble method and mask to every packet, so OpenVPN
// must not be given them. Without it --scramble is refused, as this OpenVPN
// cannot apply it and a connection without it would not reach the server.
constexpr char scrambleRelayedVariable[] = "KELVORAN_SCRAMBLE_RELAYED";

// Splits the list the way OpenVPN does (an option and the words after it up
// to the next "--"), and passes on only options the list takes
// (OpenVpnDirectives.h) with values that fit them. Takes out --cd (an
// absolute directory) and the files of --tls-crypt, --tls-auth and the other
// file options, drops
// --ncp-disable and adds --data-ciphers with the --cipher value after
// --cipher, drops --iproute with its value, drops --scramble with its method
// and mask when scrambleRelayed and refuses it otherwise, and refuses a
// missing or repeated --cd or --config. Everything else stays as it is, in
// order; a --remote is marked in ownRemote, as OpenVPN is then to try that
// server only, and a proxy in ownProxy, as OpenVPN takes only one proxy.
std::variant<LaunchArguments, LauncherRefusal> rewriteArguments(
    const std::vector<std::string> &arguments, bool scrambleRelayed = false);
