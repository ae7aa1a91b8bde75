#pragma once

#include "checkConfiguration.h"
#include "rewriteArguments.h"

// Leaves out of the configuration, with a note each, what the client's own
// command line gives in its place:
// - with the client's --remote, every remote and remote-random line, as
//   OpenVPN adds the file's remotes to the command line's in one list and
//   would try them, resolving their names itself, when the server the client
//   chose fails;
// - with the client's --http-proxy or --socks-proxy, the site's proxies and
//   their options, as OpenVPN refuses an HTTP proxy beside a SOCKS proxy and
//   would put the site's options on the client's;
// - with a file of the client's, the site's file of that kind, and with the
//   client's key for the control channel (tls-auth, tls-crypt or
//   tls-crypt-v2), the site's key of any of those kinds, which OpenVPN
//   refuses beside another.
void leaveOutWhatTheClientGives(CheckedConfiguration &configuration, const LaunchArguments &launch);
