/*
 * Decides whether a configuration text may be given to OpenVPN, and names the first line that may
 * not. The text is cut into lines, each is measured, and checkLines then walks them, splitting
 * each into words and passing these to checkDirective. An inline block is checked as a directive
 * with the file "[inline]"; its content is skipped, except that a connection block goes through
 * checkLines again. An empty MaybeRefusal means accepted, and the first refusal ends the walk.
 */
#include "checkConfiguration.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace {

const std::set<std::string> &refusedDirectives()
{
    // Names stand here in lower case and without "--", the form checkDirective looks them up in. A
    // name in neither this list nor a later rule is accepted.
    static const std::set<std::string> names { "plugin", "engine", "providers", "pkcs11-providers",
        "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "tls-crypt-v2-verify",
        "learn-address", "client-connect", "client-disconnect", "auth-user-pass-verify", "iproute",
        "log", "log-append", "writepid", "status", "replay-persist", "ifconfig-pool-persist",
        "tls-export-cert", "tmp-dir", "cd", "chroot", "daemon", "dev-node", "config" };
    return names;
}

// Directives naming a file, with the position of the file among their words.
const std::map<std::string, size_t> &fileArguments()
{
    // Position 0 is the directive itself. In "http-proxy host port file" the file is word 3, so
    // the shorter "http-proxy host port" has nothing to check.
    static const std::map<std::string, size_t> positions { { "ca", 1 }, { "capath", 1 },
        { "cert", 1 }, { "key", 1 }, { "dh", 1 }, { "extra-certs", 1 }, { "pkcs12", 1 },
        { "tls-auth", 1 }, { "tls-crypt", 1 }, { "tls-crypt-v2", 1 }, { "secret", 1 },
        { "crl-verify", 1 }, { "http-proxy-user-pass", 1 }, { "auth-gen-token-secret", 1 },
        { "http-proxy", 3 } };
    return positions;
}

struct Line {
    std::vector<std::string> words;
    bool valid = true; // false: an open quote or a stray backslash
};

bool isBlank(char c)
{
    return c == '\0' || std::isspace(static_cast<unsigned char>(c));
}

// OpenVPN's own word splitting, step by step: a word starting with a double
// or single quote ends at the closing quote; a backslash outside single
// quotes escapes a backslash, a double quote or a blank and nothing else; "#"
// or ";" where a word would start ends the line, escaped or not.
Line splitLine(const std::string &line)
{
    enum State { Between, Plain, DoubleQuoted, SingleQuoted };
    Line result;
    State state = Between;
    std::string word;
    bool escaped = false;
    // Runs one step past the end, where c is NUL and counts as a blank, so that a word reaching
    // the end of the line is still stored: "dev tun" gives "tun" in that last step.
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : '\0';
        if (!escaped && c == '\\' && state != SingleQuoted) {
            escaped = true;
            continue;
        }
        bool wordEnds = false;
        char out = 0;
        if (state == Between) {
            if (!isBlank(c)) {
                if (c == '#' || c == ';')
                    break;
                if (!escaped && c == '"')
                    state = DoubleQuoted;
                else if (!escaped && c == '\'')
                    state = SingleQuoted;
                else
                    out = c, state = Plain;
            }
        } else if (state == Plain) {
            if (!escaped && isBlank(c))
                wordEnds = true;
            else
                out = c;
        } else if (state == DoubleQuoted) {
            if (!escaped && c == '"')
                wordEnds = true;
            else
                out = c;
        } else if (c == '\'') {
            wordEnds = true;
        } else {
            out = c;
        }
        // An escaped character other than a backslash, a double quote or a blank makes the line
        // invalid: "a\b" fails, while "a\\b" becomes a\b.
        if (escaped && out && out != '\\' && out != '"' && !isBlank(out))
            result.valid = false;
        escaped = false;
        if (out)
            word += out;
        if (wordEnds) {
            result.words.push_back(word);
            word.clear();
            state = Between;
        }
        if (c == '\0')
            break;
    }
    // A quote still open at the end has stored no word, so the line must be refused instead of
    // judged by the words found before it.
    if (state == DoubleQuoted || state == SingleQuoted)
        result.valid = false;
    return result;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

MaybeRefusal refuse(size_t lineNumber, const std::string &directive, const std::string &why)
{
    return LauncherRefusal { LauncherExit::RefusedDirective,
        "configuration line " + std::to_string(lineNumber) + ": " + directive + ": " + why };
}

MaybeRefusal checkDirective(size_t lineNumber, std::vector<std::string> words)
{
    // "--dev" and "dev" have to meet the same rules, so the dashes go before any lookup.
    if (words[0].rfind("--", 0) == 0)
        words[0].erase(0, 2);
    // "setenv opt X" is X, tolerated when unknown.
    if (words.size() >= 3 && lower(words[0]) == "setenv" && lower(words[1]) == "opt")
        words.erase(words.begin(), words.begin() + 2);
    // Compared in lower case, so "Plugin" is refused like "plugin".
    const std::string name = lower(words[0]);
    // The prefix test covers "management" and each longer name starting with it, such as
    // "management-hold".
    if (refusedDirectives().count(name) || name.rfind("management", 0) == 0)
        return refuse(lineNumber, name, "not allowed");
    // Compares the text, not a number, so "01" is refused as well as "2". Without a value the line
    // passes.
    if (name == "script-security" && words.size() > 1 && words[1] != "0" && words[1] != "1")
        return refuse(lineNumber, name, "only levels 0 and 1 are allowed");
    // The bare directive names no file and passes, as does the "[inline]" that checkLines gives
    // for a block.
    if ((name == "auth-user-pass" || name == "askpass") && words.size() > 1
        && words[1] != "[inline]")
        return refuse(lineNumber, name, "a password file is not allowed");
    // "[inline]" needs no exception here, since it has no slash and so counts as a plain base
    // name.
    const auto file = fileArguments().find(name);
    if (file != fileArguments().end() && words.size() > file->second
        && !isPlainBaseName(words[file->second]))
        return refuse(lineNumber, name, "file is not a plain base name: " + words[file->second]);
    return std::nullopt;
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first directive's
    // name.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Empty lines are kept, so that index plus one remains the line number in the file. A
        // newline at the very end adds no further line.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// OpenVPN reads an inline block up to the first line that, after leading
// blanks, starts with the closing tag; the rest of that line is ignored.
bool closesBlock(const std::string &line, const std::string &tag)
{
    const size_t first = line.find_first_not_of(" \t\r\v\f");
    // The 3 counts "<", "/" and ">": for the tag "ca" the five characters "</ca>" are compared,
    // and what follows them is not looked at.
    return first != std::string::npos && line.compare(first, tag.size() + 3, "</" + tag + ">") == 0;
}

// Checks lines [begin, end); a <connection> block is checked the same way,
// other inline blocks are data.
MaybeRefusal checkLines(const std::vector<std::string> &lines, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i) {
        // The index runs over the whole file even inside a connection block, so messages give the
        // real line number.
        const size_t lineNumber = i + 1;
        // OpenVPN ends a line at a NUL byte.
        const std::string line = lines[i].substr(0, lines[i].find('\0'));
        const Line parsed = splitLine(line);
        if (!parsed.valid)
            return refuse(lineNumber, "(line)", "an unclosed quote or a stray backslash");
        if (parsed.words.empty())
            continue;
        std::string first = parsed.words[0];
        if (first.rfind("--", 0) == 0)
            first.erase(0, 2);
        // Only a line with a single word opens a block, and the size test leaves out "<>", which
        // has no tag.
        if (parsed.words.size() == 1 && first.size() > 2 && first.front() == '<'
            && first.back() == '>') {
            const std::string tag = first.substr(1, first.size() - 2);
            // The tag is the directive, the block its file.
            if (const MaybeRefusal refusal = checkDirective(lineNumber, { tag, "[inline]" }))
                return refusal;
            size_t close = i + 1;
            // The search stops at this range's end, so a block inside a connection block cannot
            // borrow a closing tag from beyond it.
            while (close < end && !closesBlock(lines[close], tag))
                ++close;
            if (close == end)
                return refuse(lineNumber, "<" + tag + ">", "block is not closed");
            if (tag == "connection") {
                if (const MaybeRefusal refusal = checkLines(lines, i + 1, close))
                    return refusal;
            }
            // Continues after the closing tag, which the loop's own increment steps over.
            i = close;
            continue;
        }
        if (const MaybeRefusal refusal = checkDirective(lineNumber, parsed.words))
            return refusal;
    }
    return std::nullopt;
}

} // namespace

MaybeRefusal checkConfiguration(const std::string &text)
{
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The added 1 stands for the newline that splitLines removed: 254 characters pass, 255 are
        // refused. Lines inside inline blocks are measured too.
        if (lines[i].size() + 1 > maximumConfigLineLength)
            return refuse(i + 1, "(line)", "longer than OpenVPN reads at once");
    }
    return checkLines(lines, 0, lines.size());
}
