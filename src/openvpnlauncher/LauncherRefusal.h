#pragma once

#include <optional>
#include <string>

// Why the launcher starts nothing. Each kind has its own exit code, apart from
// OpenVPN's own 0 and 1, so the driver can tell a refusal from a failed tunnel:
//   64  the launcher does not run with effective user id 0
//   65  the launcher, /usr/sbin/openvpn or a directory above either is not
//       owned by root or is writable by group or others
//   66  a command-line argument is refused (an option the list does not take,
//       values that do not fit it, --scramble without the client's scramble
//       relay, see rewriteArguments.h; a second --cd or --config)
//   67  the configuration file or its directory is refused (not a plain base
//       name, a link, a link the user could have placed in the directory's
//       path, not a regular file, not readable by the invoking user, too
//       large, or above 1 MiB with its files inline)
//   68  a line of the configuration file is refused (a directive the list
//       refuses or does not name, values that do not fit it, a word the
//       copy could not hold on one line, an inline block of another
//       kind, a kind of file given twice, a backslash at the line's end, a NUL
//       byte, a line longer than OpenVPN reads at once, as given or written out)
//   69  the sealed copy of the configuration or a switch of ids failed
//   70  /usr/sbin/openvpn could not be executed
//   71  a file named by the configuration or the command line is refused (a
//       link, not a regular file, not readable by the invoking user, not a
//       text certificate or key)
enum class LauncherExit {
    NotRoot = 64,
    UntrustedPath = 65,
    RefusedArgument = 66,
    RefusedConfigFile = 67,
    RefusedDirective = 68,
    SetupFailed = 69,
    ExecFailed = 70,
    RefusedFile = 71,
};

struct LauncherRefusal {
    LauncherExit exit;
    std::string message; // one line, printed on standard error
};

using MaybeRefusal = std::optional<LauncherRefusal>;

// What a refusal or a note shows of a word read from a file: one printable
// line, each other byte a "?".
std::string shownWord(std::string word);

// A plain base name: not empty, no slash, not "." or "..".
bool isPlainBaseName(const std::string &name);
