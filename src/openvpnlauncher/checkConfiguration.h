#pragma once

#include "LauncherRefusal.h"

#include <string>
#include <variant>
#include <vector>

// OpenVPN's line length: a longer line is read in pieces, each taken as a
// line of its own, so such a file is refused rather than read differently.
constexpr size_t maximumConfigLineLength = 255;
// The words OpenVPN reads of a line, the directive's included; it drops the
// rest unread and unsaid, so a line of more is refused rather than read
// shorter than it was checked.
constexpr size_t maximumConfigLineWords = 16;

// A file that root OpenVPN is to get as an inline block instead of its name.
struct NamedFile {
    std::string directive; // "ca", "tls-auth", ...
    std::string name; // a plain base name in the configuration's directory; empty: inline
    std::string content; // the inline block's text, when name is empty
    std::string direction; // tls-auth and secret only: its key direction, or empty
    std::string where; // "configuration line 4" or "--tls-crypt", for refusals
};

// One directive of a checked configuration, as root OpenVPN is to read it.
struct ConfigurationLine {
    std::string directive; // without a leading "--"
    std::vector<std::string> values; // the words after it, as OpenVPN splits them
    NamedFile file; // file.directive empty: the directive names no file
    size_t number = 0; // its line in the file
    bool namesFile() const { return !file.directive.empty(); }
};

// A line that stays out of root OpenVPN's copy, and why.
struct LeftOutLine {
    size_t number; // its line in the file
    std::string words; // the directive and its values, as shown in the note
    std::string why;
    // "configuration line 7: redirect-gateway def1: left out: the client sets
    // routes itself"
    std::string note() const;
};

LeftOutLine leftOutLine(size_t number, const std::string &directive,
    const std::vector<std::string> &values, const std::string &why);

// What root OpenVPN is to read of a configuration, and what it is not.
struct CheckedConfiguration {
    std::vector<ConfigurationLine> lines;
    std::vector<LeftOutLine> leftOut;
};

// Text that can stand in an inline block: printable ASCII lines (tabs and
// carriage returns too) no longer than OpenVPN reads at once, without "<", so
// that it cannot end its block early or be read as directives.
bool isBlockText(const std::string &content);

// The one check of a configuration file that OpenVPN will read as root: each
// line is split into words the way OpenVPN splits it, with its line feed, and
// holds no more words than OpenVPN reads; every directive must be on the list
// of OpenVpnDirectives.h with values that fit it. A taken line comes back as
// its checked words, of which the sealed copy is written, never of the file's
// text; a line left out comes back as its note; a refused line refuses the
// file, naming its line and why. Inline blocks are allowed for the
// certificate and key kinds only, and each kind of file once.
std::variant<CheckedConfiguration, LauncherRefusal> checkConfiguration(const std::string &text);
