#include "checkConfiguration.h"

#include "OpenVpnDirectives.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace {

struct Line {
    std::vector<std::string> words;
    std::string refused; // why OpenVPN's reader and ours could differ, or empty
};

bool isBlank(char c)
{
    return c == '\0' || std::isspace(static_cast<unsigned char>(c));
}

// OpenVPN's own word splitting of a line as it reads it, line feed included,
// step by step: a word starting with a double or single quote ends at the
// closing quote; a backslash outside single quotes escapes a backslash, a
// double quote or a blank and nothing else; "#" or ";" where a word would
// start ends the line, escaped or not. A backslash before the line's end,
// which OpenVPN takes as part of the last word, is refused.
Line splitLine(const std::string &line)
{
    enum State { Between, Plain, DoubleQuoted, SingleQuoted };
    Line result;
    State state = Between;
    std::string word;
    bool escaped = false;
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : '\0';
        if (!escaped && c == '\\' && state != SingleQuoted) {
            escaped = true;
            continue;
        }
        if (escaped && (c == '\n' || c == '\r' || c == '\0')) {
            result.refused = "a backslash at the line's end";
            return result;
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
        if (escaped && out && out != '\\' && out != '"' && !isBlank(out)) {
            result.refused = "a stray backslash";
            return result;
        }
        escaped = false;
        if (out)
            word += out;
        if (wordEnds) {
            result.words.push_back(word);
            word.clear();
            state = Between;
        }
    }
    if (state != Between)
        result.refused = "an unclosed quote";
    return result;
}

LauncherRefusal refuse(size_t lineNumber, const std::string &directive, const std::string &why)
{
    return LauncherRefusal { LauncherExit::RefusedDirective,
        "configuration line " + std::to_string(lineNumber) + ": " + shownWord(directive) + ": "
            + why };
}

// The entry of a line's directive, when it is taken or left out, or why the
// line is refused.
std::variant<const OpenVpnDirective *, LauncherRefusal> checkDirective(
    size_t lineNumber, const std::string &name, const std::vector<std::string> &values)
{
    const OpenVpnDirective *directive = findOpenVpnDirective(name, values);
    if (!directive)
        return refuse(lineNumber, name, "not an allowed directive");
    if (directive->place == OpenVpnDirective::Place::CommandLine)
        return refuse(lineNumber, name, "only the client's command line may give it");
    const std::string why = refusedValues(*directive, values);
    if (!why.empty())
        return refuse(lineNumber, name, shownWord(why));
    if (directive->fate == OpenVpnDirective::Fate::Refused)
        return refuse(lineNumber, name, "not allowed: " + directive->why);
    return directive;
}

// The lines as OpenVPN reads them, each with its line feed.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// OpenVPN reads an inline block up to the first line that, after leading
// blanks, starts with the closing tag; the rest of that line is ignored.
bool closesBlock(const std::string &line, const std::string &tag)
{
    const size_t first = line.find_first_not_of(" \t\r\n\v\f");
    return first != std::string::npos && line.compare(first, tag.size() + 3, "</" + tag + ">") == 0;
}

using Checked = std::variant<CheckedConfiguration, LauncherRefusal>;

Checked checkLines(const std::vector<std::string> &lines)
{
    CheckedConfiguration checked;
    std::set<std::string> fileKinds;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t lineNumber = i + 1;
        const Line parsed = splitLine(lines[i]);
        if (!parsed.refused.empty())
            return refuse(lineNumber, "(line)", parsed.refused);
        if (parsed.words.empty())
            continue;
        std::string first = parsed.words[0];
        if (first.rfind("--", 0) == 0)
            first.erase(0, 2);
        if (parsed.words.size() > maximumConfigLineWords)
            return refuse(lineNumber, first,
                "more than the " + std::to_string(maximumConfigLineWords)
                    + " words OpenVPN reads of a line");
        const bool isBlock = parsed.words.size() == 1 && first.size() > 2 && first.front() == '<'
            && first.back() == '>';
        const std::string name = isBlock ? first.substr(1, first.size() - 2) : first;
        const std::vector<std::string> values = isBlock
            ? std::vector<std::string> { "[inline]" }
            : std::vector<std::string>(parsed.words.begin() + 1, parsed.words.end());
        const OpenVpnDirective *known = findOpenVpnDirective(name, values);
        if (isBlock && known && !known->namesFile())
            return refuse(lineNumber, first, "not an allowed inline block");
        const auto found = checkDirective(lineNumber, name, values);
        if (const auto *refusal = std::get_if<LauncherRefusal>(&found))
            return *refusal;
        const OpenVpnDirective &directive = *std::get<const OpenVpnDirective *>(found);
        if (directive.fate == OpenVpnDirective::Fate::LeftOut) {
            checked.leftOut.push_back(leftOutLine(lineNumber, name, values, directive.why));
            const std::vector<std::string> &instead = directive.writtenInstead;
            if (!instead.empty())
                checked.lines.push_back({ instead.front(),
                    std::vector<std::string>(instead.begin() + 1, instead.end()), {}, lineNumber });
            continue;
        }
        if (!directive.namesFile()) {
            checked.lines.push_back({ name, values, {}, lineNumber });
            continue;
        }
        // Each kind once: OpenVPN would take the last, and each copy inline
        // would grow the sealed copy.
        if (!fileKinds.insert(name).second)
            return refuse(lineNumber, name, "a file of this kind is given twice");
        NamedFile file { name, values[0], std::string(), values.size() > 1 ? values[1] : "",
            "configuration line " + std::to_string(lineNumber) };
        if (isBlock) {
            size_t close = i + 1;
            while (close < lines.size() && !closesBlock(lines[close], name))
                ++close;
            if (close == lines.size())
                return refuse(lineNumber, first, "block is not closed");
            file.name.clear();
            for (size_t inside = i + 1; inside < close; ++inside)
                file.content += lines[inside];
            if (!isBlockText(file.content))
                return refuse(lineNumber, first, "not a text certificate or key");
            i = close;
        } else if (file.name == "[inline]") {
            // Only a block is inline: OpenVPN would look for a file of the name.
            return refuse(lineNumber, name, "an inline file must be a block");
        }
        checked.lines.push_back({ name, {}, file, lineNumber });
    }
    return checked;
}

} // namespace

LeftOutLine leftOutLine(size_t number, const std::string &directive,
    const std::vector<std::string> &values, const std::string &why)
{
    std::string words = shownWord(directive);
    for (const std::string &value : values)
        words += " " + shownWord(value);
    return { number, words, why };
}

std::string LeftOutLine::note() const
{
    return "configuration line " + std::to_string(number) + ": " + words + ": left out: " + why;
}

bool isBlockText(const std::string &content)
{
    size_t lineLength = 0;
    for (const char c : content) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            lineLength = 0;
            continue;
        }
        if (++lineLength + 1 >= maximumConfigLineLength || c == '<'
            || ((byte < 0x20 || byte >= 0x7f) && c != '\t' && c != '\r'))
            return false;
    }
    return true;
}

std::variant<CheckedConfiguration, LauncherRefusal> checkConfiguration(const std::string &text)
{
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\0') != std::string::npos)
            return refuse(i + 1, "(line)", "a NUL byte");
        if (lines[i].size() > maximumConfigLineLength)
            return refuse(i + 1, "(line)", "longer than OpenVPN reads at once");
    }
    return checkLines(lines);
}
