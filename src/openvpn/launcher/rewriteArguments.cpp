/*
 * Turns the driver's arguments into the list for OpenVPN in one pass. Each option is taken
 * together with its values as a group, which is refused, dropped or copied in order. The pass also
 * notes where the --config value lands, because the caller replaces it there. What depends on
 * several options waits until the pass is over.
 */
#include "rewriteArguments.h"

#include <map>

namespace {

// How many values follow each option the driver may pass.
const std::map<std::string, size_t> &valueCounts()
{
    // An option missing here counts as having no values, so what follows it is examined as an
    // option of its own. A new option with values needs its entry.
    static const std::map<std::string, size_t> counts {
        { "--cd", 1 },
        { "--config", 1 },
        { "--management", 2 },
        { "--auth-retry", 1 },
        { "--script-security", 1 },
        { "--iproute", 1 },
        { "--http-proxy", 2 },
        { "--socks-proxy", 2 },
        { "--cipher", 1 },
        { "--auth", 1 },
        { "--tls-crypt", 1 },
        { "--tls-auth", 2 },
        { "--remote", 1 },
        { "--tls-version-min", 1 },
        { "--tun-mtu", 1 },
        { "--pull-filter", 2 },
        { "--scramble", 2 },
    };
    return counts;
}

LauncherRefusal refused(const std::string &message)
{
    return { LauncherExit::RefusedArgument, message };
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
        if (option == "--scramble" && !scrambleRelayed)
            return refused("--scramble is not supported by this OpenVPN");
        const auto count = valueCounts().find(option);
        const size_t values = count == valueCounts().end() ? 0 : count->second;
        // With five arguments and "--cipher" at index 4, 4 + 1 reaches the size, so its value is
        // missing.
        if (i + values >= arguments.size())
            return refused(option + " lacks its value");
        const std::vector<std::string> group(
            arguments.begin() + long(i), arguments.begin() + long(i + values + 1));
        // Moves past the values, so a value that looks like an option is not taken for one.
        i += values;

        if (option == "--ncp-disable") {
            ncpDisabled = true;
            continue;
        }
        // The values go too, since i has already passed them. A --scramble that gets here has its
        // relay.
        if (option == "--iproute" || option == "--scramble")
            continue;
        if ((option == "--tls-crypt" || option == "--tls-auth") && !isPlainBaseName(group[1]))
            return refused(option + " file is not a plain base name: " + group[1]);
        if (option == "--cd") {
            if (haveDirectory)
                return refused("--cd given twice");
            haveDirectory = true;
            result.directory = group[1];
        }
        if (option == "--config") {
            if (haveConfig)
                return refused("--config given twice");
            haveConfig = true;
            result.configName = group[1];
            // Taken before the group is appended: after "--cd dir" out holds 2 words, so --config
            // lands at 2 and its value at 3.
            result.configIndex = out.size() + 1;
        }
        out.insert(out.end(), group.begin(), group.end());
        if (option == "--cipher") {
            // If --cipher is repeated, the last one sets both the value and the place.
            cipher = group[1];
            cipherEnd = out.size();
        }
    }
    if (!haveDirectory || !haveConfig)
        return refused("--cd and --config are required");
    // Done after the loop because --ncp-disable and --cipher may come in either order.
    if (ncpDisabled && !cipher.empty()) {
        out.insert(out.begin() + long(cipherEnd), { "--data-ciphers", cipher });
        // The two inserted words shift what stands behind them: in "--cipher X --cd dir --config
        // file" the index goes from 5 to 7.
        if (result.configIndex > cipherEnd)
            result.configIndex += 2;
    }
    return result;
}
