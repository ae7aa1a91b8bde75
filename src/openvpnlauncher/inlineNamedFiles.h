#pragma once

#include "LauncherRefusal.h"
#include "checkConfiguration.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

// The bytes of one named file, read with the user's ids, or why not.
using NamedFileReader
    = std::function<std::variant<std::string, LauncherRefusal>(const NamedFile &)>;

// The most a certificate or key file may hold.
constexpr size_t maximumNamedFileSize = 64 * 1024;

// Why the named file is refused, naming the line or option that names it.
LauncherRefusal refusedFile(const NamedFile &file, const std::string &why);

// The configuration as root OpenVPN gets it: the checked lines, each named
// file (of the configuration, then of the command line) in place as an
// inline block. A file must be text that cannot end its block early or be
// read as directives: printable ASCII lines no longer than OpenVPN reads at
// once, without "<".
std::variant<std::string, LauncherRefusal> inlineNamedFiles(
    const std::vector<ConfigurationLine> &lines, const std::vector<NamedFile> &commandLineFiles,
    const NamedFileReader &read);
