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
// The most the sealed copy may hold, with every file inline; as much as the
// configuration file may hold.
constexpr size_t maximumSealedSize = 1024 * 1024;

// Why the named file is refused, naming the line or option that names it.
LauncherRefusal refusedFile(const NamedFile &file, const std::string &why);

// The configuration as root OpenVPN gets it, written by us from the checked
// words alone: each word quoted where OpenVPN's reader needs it, each named
// file (of the configuration, then of the command line) in place as an
// inline block of text (see isBlockText), a PKCS#12 file in base64 as
// OpenVPN reads it inline (see leaveOutWhatTheClientGives for the site's
// files that give way to the command line's). A word that holds a line feed,
// a carriage return or a NUL, a line longer once quoted than OpenVPN reads at
// once, or a copy above maximumSealedSize is refused.
std::variant<std::string, LauncherRefusal> writeSealedConfiguration(
    const std::vector<ConfigurationLine> &lines, const std::vector<NamedFile> &commandLineFiles,
    const NamedFileReader &read);
