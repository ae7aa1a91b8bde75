/*
 * Sorts the checked lines by what the launch arguments already supply: a line that stays keeps its
 * order, any other becomes a note in leftOut. An empty reason from givenByTheClient means that the
 * line stays. The configuration is changed in place, so this must run before the sealed text is
 * written from its lines.
 */
#include "leaveOutWhatTheClientGives.h"

#include <algorithm>

namespace {

bool isOneOf(const std::string &directive, const std::vector<std::string> &names)
{
    return std::find(names.begin(), names.end(), directive) != names.end();
}

const std::vector<std::string> controlChannelKeys { "tls-auth", "tls-crypt", "tls-crypt-v2" };

// Why the client's command line gives the line itself, or empty.
std::string givenByTheClient(const ConfigurationLine &line, const LaunchArguments &launch)
{
    if (launch.ownRemote && isOneOf(line.directive, { "remote", "remote-random" }))
        return "the client gives the server itself";
    if (launch.ownProxy
        && isOneOf(line.directive, { "http-proxy", "http-proxy-option", "socks-proxy" }))
        return "the client gives its own proxy";
    // Inline blocks go on to the comparison too, as namesFile looks at the directive, not at the
    // name.
    if (!line.namesFile())
        return std::string();
    for (const NamedFile &file : launch.files) {
        if (file.directive == line.directive)
            return "the client gives its own file of this kind";
        // These kinds exclude each other: the client's tls-crypt displaces a tls-auth line
        // although the directives differ.
        if (isOneOf(file.directive, controlChannelKeys)
            && isOneOf(line.directive, controlChannelKeys))
            return "the client gives its own key for the control channel";
    }
    return std::string();
}

} // namespace

void leaveOutWhatTheClientGives(CheckedConfiguration &configuration, const LaunchArguments &launch)
{
    std::vector<ConfigurationLine> kept;
    for (const ConfigurationLine &line : configuration.lines) {
        const std::string why = givenByTheClient(line, launch);
        if (why.empty()) {
            kept.push_back(line);
            continue;
        }
        const std::vector<std::string> values = line.namesFile()
            ? std::vector<std::string> { line.file.name.empty() ? "[inline]" : line.file.name }
            : line.values;
        configuration.leftOut.push_back(leftOutLine(line.number, line.directive, values, why));
    }
    configuration.lines = kept;
    // Notes from the configuration check may already be there: 3 and 9 followed by a new 4 become
    // 3, 4, 9.
    std::stable_sort(configuration.leftOut.begin(), configuration.leftOut.end(),
        [](const LeftOutLine &a, const LeftOutLine &b) { return a.number < b.number; });
}
