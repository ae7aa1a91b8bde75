/*
 * Builds one configuration text in which the contents of files stand where their names stood. Each
 * named file comes from the caller's reader, is checked for size and text, and is wrapped in a
 * block of its directive's name. The first refusal ends the work, and no partial text is returned.
 */
#include "inlineNamedFiles.h"

namespace {

bool isBlockText(const std::string &content)
{
    size_t lineLength = 0;
    for (const char c : content) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            lineLength = 0;
            continue;
        }
        // With a limit of 255, a line of 253 characters passes and the 254th refuses the text, as
        // 254 + 1 reaches the limit. Tabs and carriage returns count too.
        if (++lineLength + 1 >= maximumConfigLineLength || c == '<'
            || ((byte < 0x20 || byte >= 0x7f) && c != '\t' && c != '\r'))
            return false;
    }
    return true;
}

std::variant<std::string, LauncherRefusal> block(const NamedFile &file, const NamedFileReader &read)
{
    auto content = read(file);
    if (const auto *refusal = std::get_if<LauncherRefusal>(&content))
        return *refusal;
    std::string &text = std::get<std::string>(content);
    if (text.size() > maximumNamedFileSize)
        return refusedFile(file, "larger than 64 KiB");
    if (!isBlockText(text))
        return refusedFile(file, "not a text certificate or key");
    // The closing tag must start a line of its own; without this it would be glued to the text's
    // last line.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::string result = "<" + file.directive + ">\n" + text + "</" + file.directive + ">\n";
    // The block has no place for a direction, so it follows as a directive of its own.
    if (!file.direction.empty())
        result += "key-direction " + file.direction + "\n";
    return result;
}

} // namespace

LauncherRefusal refusedFile(const NamedFile &file, const std::string &why)
{
    return { LauncherExit::RefusedFile,
        file.where + ": " + file.directive + ": " + file.name + ": " + why };
}

std::variant<std::string, LauncherRefusal> inlineNamedFiles(
    const std::vector<ConfigurationLine> &lines, const std::vector<NamedFile> &commandLineFiles,
    const NamedFileReader &read)
{
    std::string result;
    for (const ConfigurationLine &line : lines) {
        if (line.file.name.empty()) {
            result += line.text + "\n";
            continue;
        }
        auto inlined = block(line.file, read);
        if (const auto *refusal = std::get_if<LauncherRefusal>(&inlined))
            return *refusal;
        result += std::get<std::string>(inlined);
    }
    for (const NamedFile &file : commandLineFiles) {
        auto inlined = block(file, read);
        if (const auto *refusal = std::get_if<LauncherRefusal>(&inlined))
            return *refusal;
        result += std::get<std::string>(inlined);
    }
    return result;
}
