/*
 * Builds the text of a sealed configuration by appending one piece at a time, first from the
 * configuration's lines and then from the command line's files. A plain line is rebuilt word by
 * word with fresh quoting, while a line that names a file becomes a tagged block. Every piece
 * passes through one local function that appends it and checks the total size. The first refusal
 * ends the work and is returned in place of the text, so a partial copy never gets out.
 */
#include "writeSealedConfiguration.h"

#include <algorithm>
#include <cctype>

namespace {

// A word as OpenVPN's reader gives it back: bare when it holds nothing the
// reader treats apart, else in double quotes with backslash and double quote
// escaped, the only escapes OpenVPN takes there. No quoting keeps a line
// feed, a carriage return or a NUL inside one word: such a word is none.
std::optional<std::string> quoted(const std::string &word)
{
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it.
    if (word.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return std::nullopt;
    // An empty word counts as not bare and comes out as two double quotes, so it keeps its place
    // among the values. The unsigned char parameter matters, as isalnum is undefined for negative
    // values.
    const bool bare = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string("._:/@,+=-").find(char(c)) != std::string::npos;
    });
    if (bare)
        return word;
    std::string result = "\"";
    for (const char c : word) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

LauncherRefusal refusedLine(const ConfigurationLine &line, const std::string &why)
{
    return { LauncherExit::RefusedDirective,
        "configuration line " + std::to_string(line.number) + ": " + shownWord(line.directive)
            + ": " + why };
}

std::variant<std::string, LauncherRefusal> writtenLine(const ConfigurationLine &line)
{
    // The directive goes through the same quoting as its values, so it cannot break out of its
    // line either.
    std::vector<std::string> words { line.directive };
    words.insert(words.end(), line.values.begin(), line.values.end());
    std::string result;
    for (const std::string &word : words) {
        const std::optional<std::string> written = quoted(word);
        if (!written)
            return refusedLine(line, "a word holding a line feed, a carriage return or a NUL");
        // The result is empty only before the first word, since even an empty word is written as
        // two quotes.
        result += (result.empty() ? "" : " ") + *written;
    }
    result += "\n";
    // The length counts the added quotes, escapes and line feed, so a line that fitted when read
    // can still be refused here.
    if (result.size() > maximumConfigLineLength)
        return refusedLine(line, "longer than OpenVPN reads at once when written out");
    return result;
}

std::string base64Lines(const std::string &bytes)
{
    static const char alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes form a 24-bit group, cut into four 6-bit indexes. The casts stop a byte
        // above 127 from being sign-extended over the others. With the two bytes "Ma" (77, 97) the
        // indexes are 19, 22 and 4, and the missing third byte gives '=', so "TWE=" results.
        unsigned long group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    std::string lines;
    // Breaks the text so that no line exceeds 64 characters: 100 bytes encode to 136 characters,
    // written as lines of 64, 64 and 8.
    for (size_t i = 0; i < encoded.size(); i += 64)
        lines += encoded.substr(i, 64) + "\n";
    return lines;
}

// An empty name means the content already came inline, so the reader is called only for a file
// with a name.
std::variant<std::string, LauncherRefusal> block(const NamedFile &file, const NamedFileReader &read)
{
    std::string text = file.content;
    if (!file.name.empty()) {
        auto content = read(file);
        if (const auto *refusal = std::get_if<LauncherRefusal>(&content))
            return *refusal;
        text = std::get<std::string>(content);
        // The limit applies to the raw bytes, before base64 makes them about a third longer.
        if (text.size() > maximumNamedFileSize)
            return refusedFile(file, "larger than 64 KiB");
        // OpenVPN reads an inline PKCS#12 file in base64.
        if (file.directive == "pkcs12")
            text = base64Lines(text);
    }
    // This check comes after the encoding, so a binary PKCS#12 file is judged by its base64 text.
    if (!isBlockText(text))
        return refusedFile(file, "not a text certificate or key");
    // The closing tag must start on a line of its own, or it would be read as part of the content.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::string result = "<" + file.directive + ">\n" + text + "</" + file.directive + ">\n";
    // An inline block has no place for the direction that may follow a file name, so it goes into
    // a directive of its own.
    if (!file.direction.empty())
        result += "key-direction " + file.direction + "\n";
    return result;
}

} // namespace

LauncherRefusal refusedFile(const NamedFile &file, const std::string &why)
{
    return { LauncherExit::RefusedFile,
        file.where + ": " + file.directive + ": " + (file.name.empty() ? "[inline]" : file.name)
            + ": " + why };
}

std::variant<std::string, LauncherRefusal> writeSealedConfiguration(
    const std::vector<ConfigurationLine> &lines, const std::vector<NamedFile> &commandLineFiles,
    const NamedFileReader &read)
{
    std::string result;
    // An empty answer means the piece was added. The size is tested after appending, so a total of
    // exactly maximumSealedSize passes and one byte more is refused.
    const auto add = [&result](std::variant<std::string, LauncherRefusal> written) -> MaybeRefusal {
        if (const auto *refusal = std::get_if<LauncherRefusal>(&written))
            return *refusal;
        result += std::get<std::string>(written);
        if (result.size() > maximumSealedSize)
            return LauncherRefusal { LauncherExit::RefusedConfigFile,
                "--config: larger than 1 MiB with its files inline" };
        return std::nullopt;
    };
    for (const ConfigurationLine &line : lines) {
        if (const MaybeRefusal refusal
            = add(line.namesFile() ? block(line.file, read) : writtenLine(line)))
            return *refusal;
    }
    for (const NamedFile &file : commandLineFiles) {
        if (const MaybeRefusal refusal = add(block(file, read)))
            return *refusal;
    }
    return result;
}
