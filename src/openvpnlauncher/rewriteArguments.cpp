/*
 * Turns the client's arguments into those OpenVPN is started with, refusing what is not allowed.
 * Each pass of the loop takes one option with its values and drops it, records it in the result,
 * or appends it to the output after the directive checks. The configuration's name holds a slot in
 * the output, marked by configIndex, which the launcher later fills with the sealed copy's path.
 * What depends on the whole list is settled after the loop.
 */
#include "rewriteArguments.h"

#include "OpenVpnDirectives.h"

namespace {

LauncherRefusal refused(const std::string &message)
{
    return { LauncherExit::RefusedArgument, message };
}

bool isOption(const std::string &argument)
{
    return argument.rfind("--", 0) == 0;
}

} // namespace

std::variant<LaunchArguments, LauncherRefusal> rewriteArguments(
    const std::vector<std::string> &arguments, bool scrambleRelayed)
{
    LaunchArguments result;
    bool ncpDisabled = false;
    std::string cipher;
    size_t cipherEnd = 0;
    bool haveDirectory = false;
    bool haveConfig = false;
    std::vector<std::string> &out = result.arguments;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &option = arguments[i];
        if (!isOption(option))
            return refused("argument " + std::to_string(i + 1) + " is not an option: " + option);
        if (option == "--scramble") {
            // Its mask may be any text, so it takes exactly two values.
            if (!scrambleRelayed)
                return refused("--scramble is not supported by this OpenVPN");
            // With --scramble at index 3, both values are present only if the list has at least 6
            // entries.
            if (i + 2 >= arguments.size())
                return refused("--scramble lacks its value");
            i += 2;
            continue;
        }
        std::vector<std::string> values;
        // Values run up to the next word that starts with "--", so no value taken here can itself
        // start that way.
        while (i + 1 < arguments.size() && !isOption(arguments[i + 1]))
            values.push_back(arguments[++i]);

        if (option == "--cd" || option == "--config" || option == "--iproute") {
            if (values.size() != 1)
                return refused(option + " lacks its value");
        } else if (option == "--ncp-disable") {
            if (!values.empty())
                return refused("--ncp-disable takes no value");
        }
        // Dropped with its value, so the client cannot choose a program for root OpenVPN to run.
        if (option == "--iproute")
            continue;
        if (option == "--ncp-disable") {
            ncpDisabled = true;
            continue;
        }
        if (option == "--cd") {
            if (haveDirectory)
                return refused("--cd given twice");
            if (values[0].empty() || values[0][0] != '/')
                return refused("--cd is not an absolute path: " + values[0]);
            haveDirectory = true;
            result.directory = values[0];
            continue;
        }
        if (option == "--config") {
            if (haveConfig)
                return refused("--config given twice");
            haveConfig = true;
            result.configName = values[0];
            out.push_back(option);
            // Taken between the two appends, so that it points at the value and not at "--config".
            result.configIndex = out.size();
            out.push_back(values[0]);
            continue;
        }

        const OpenVpnDirective *directive = findOpenVpnDirective(option.substr(2), values, true);
        if (!directive)
            return refused(option + ": not an allowed option");
        if (values.size() < directive->required)
            return refused(option + " lacks its value");
        const std::string why = refusedValues(*directive, values);
        if (!why.empty())
            return refused(option + ": " + why);
        if (directive->namesFile()) {
            if (values[0] == "[inline]")
                return refused(option + ": no inline file on the command line");
            // The option stays out of the output: its file is to reach OpenVPN as an inline block,
            // not as a name to open.
            result.files.push_back({ option.substr(2), values[0], std::string(),
                values.size() > 1 ? values[1] : "", option });
            continue;
        }
        out.push_back(option);
        out.insert(out.end(), values.begin(), values.end());
        if (option == "--remote")
            result.ownRemote = true;
        if (option == "--http-proxy" || option == "--socks-proxy")
            result.ownProxy = true;
        if (option == "--cipher") {
            cipher = values[0];
            cipherEnd = out.size();
        }
    }
    if (!haveDirectory || !haveConfig)
        return refused("--cd and --config are required");
    // --ncp-disable is not passed on; naming the one cipher as the whole --data-ciphers list takes
    // its place. The insertion shifts what follows: if --cipher and its value come first,
    // cipherEnd is 2, and a configuration slot at 3 moves to 5. A slot before the cipher stays
    // where it is.
    if (ncpDisabled && !cipher.empty()) {
        out.insert(out.begin() + long(cipherEnd), { "--data-ciphers", cipher });
        if (result.configIndex > cipherEnd)
            result.configIndex += 2;
    }
    return result;
}
