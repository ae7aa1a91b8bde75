#include "checkConfiguration.h"

#include "OpenVpnDirectives.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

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
    if (state == DoubleQuoted || state == SingleQuoted)
        result.valid = false;
    return result;
}

// What a refusal shows of a word read from the file: one printable line.
std::string shown(std::string word)
{
    for (char &c : word) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '?';
    }
    return word;
}

LauncherRefusal refuse(size_t lineNumber, const std::string &directive, const std::string &why)
{
    return LauncherRefusal { LauncherExit::RefusedDirective,
        "configuration line " + std::to_string(lineNumber) + ": " + shown(directive) + ": " + why };
}

// The directive of a line as OpenVPN reads it, or why it is refused.
std::variant<const OpenVpnDirective *, LauncherRefusal> checkDirective(
    size_t lineNumber, const std::string &name, const std::vector<std::string> &values)
{
    const OpenVpnDirective *directive = findOpenVpnDirective(name);
    if (!directive)
        return refuse(lineNumber, name, "not an allowed directive");
    if (directive->place == OpenVpnDirective::Place::CommandLine)
        return refuse(lineNumber, name, "only the client's command line may give it");
    const std::string why = refusedValues(*directive, values);
    if (!why.empty())
        return refuse(lineNumber, name, shown(why));
    return directive;
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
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
    return first != std::string::npos && line.compare(first, tag.size() + 3, "</" + tag + ">") == 0;
}

using Checked = std::variant<std::vector<ConfigurationLine>, LauncherRefusal>;

Checked checkLines(const std::vector<std::string> &lines)
{
    std::vector<ConfigurationLine> checked;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t lineNumber = i + 1;
        // OpenVPN ends a line at a NUL byte.
        const std::string line = lines[i].substr(0, lines[i].find('\0'));
        const Line parsed = splitLine(line);
        if (!parsed.valid)
            return refuse(lineNumber, "(line)", "an unclosed quote or a stray backslash");
        if (parsed.words.empty()) {
            checked.push_back({ line, {}, std::string() });
            continue;
        }
        std::string first = parsed.words[0];
        if (first.rfind("--", 0) == 0)
            first.erase(0, 2);
        if (parsed.words.size() == 1 && first.size() > 2 && first.front() == '<'
            && first.back() == '>') {
            // The tag is the directive, the block its file.
            const std::string tag = first.substr(1, first.size() - 2);
            const OpenVpnDirective *directive = findOpenVpnDirective(tag);
            if (directive && !directive->namesFile())
                return refuse(lineNumber, "<" + tag + ">", "not an allowed inline block");
            const auto tagged = checkDirective(lineNumber, tag, { "[inline]" });
            if (const auto *refusal = std::get_if<LauncherRefusal>(&tagged))
                return *refusal;
            size_t close = i + 1;
            while (close < lines.size() && !closesBlock(lines[close], tag))
                ++close;
            if (close == lines.size())
                return refuse(lineNumber, "<" + tag + ">", "block is not closed");
            for (; i <= close; ++i)
                checked.push_back({ lines[i], {}, tag });
            --i;
            continue;
        }
        const std::vector<std::string> values(parsed.words.begin() + 1, parsed.words.end());
        const auto directive = checkDirective(lineNumber, first, values);
        if (const auto *refusal = std::get_if<LauncherRefusal>(&directive))
            return *refusal;
        if (std::get<const OpenVpnDirective *>(directive)->namesFile()) {
            // Only a block is inline: OpenVPN would look for a file of the name.
            if (values[0] == "[inline]")
                return refuse(lineNumber, first, "an inline file must be a block");
            checked.push_back({ std::string(),
                { first, values[0], values.size() > 1 ? values[1] : "",
                    "configuration line " + std::to_string(lineNumber) },
                first });
            continue;
        }
        checked.push_back({ line, {}, first });
    }
    return checked;
}

} // namespace

std::variant<std::vector<ConfigurationLine>, LauncherRefusal> checkConfiguration(
    const std::string &text)
{
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() + 1 > maximumConfigLineLength)
            return refuse(i + 1, "(line)", "longer than OpenVPN reads at once");
    }
    return checkLines(lines);
}
