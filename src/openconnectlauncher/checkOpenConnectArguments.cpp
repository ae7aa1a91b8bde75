/*
 * Checks the client's command line against one fixed sequence of options and turns it into an
 * OpenConnectLaunch. The address is read first and fills host and port; the options then fill the
 * rest of the same record. The first mismatch ends the check with a refusal that names the
 * argument, so a caller gets either a complete launch or a reason.
 */
#include "checkOpenConnectArguments.h"

#include <arpa/inet.h>
#include <cctype>

namespace {

LauncherRefusal refused(const std::string &why)
{
    return { LauncherExit::RefusedArgument, why };
}

// Decimal digits only, no sign, within [low, high].
bool readNumber(const std::string &text, int low, int high, int &value)
{
    // At most nine digits keep the sum at 999999999 or below, which fits a 32-bit long.
    if (text.empty() || text.size() > 9)
        return false;
    long result = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        result = result * 10 + (c - '0');
    }
    if (result < low || result > high)
        return false;
    // Written on success alone; a failed read leaves the caller's field as it was.
    value = int(result);
    return true;
}

bool isHostName(const std::string &host)
{
    // A leading "-" is refused so that the host cannot look like an option. IPv4 addresses pass
    // this test too, being digits and dots.
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.')
        return false;
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    }
    return true;
}

bool isIpv6(const std::string &host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// "https://HOST:PORT/" with HOST a name, an IPv4 address or [IPv6].
std::variant<OpenConnectLaunch, LauncherRefusal> readUrl(const std::string &url)
{
    const std::string scheme = "https://";
    // The shortest address has a one-character host and a one-digit port: 8 characters of scheme
    // plus "a:1/" make 12. The length test also keeps the subtraction below from wrapping around.
    if (url.compare(0, scheme.size(), scheme) != 0 || url.size() < scheme.size() + 4
        || url.back() != '/')
        return refused("not a https://HOST:PORT/ address: " + url);
    const std::string authority = url.substr(scheme.size(), url.size() - scheme.size() - 1);
    // The last colon is the one before the port; an IPv6 host has colons of its own.
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos)
        return refused("no port in the address: " + url);
    std::string host = authority.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // The brackets go here, and main puts them back when it builds the address for
        // openconnect.
        host = host.substr(1, host.size() - 2);
        if (!isIpv6(host))
            return refused("not an IPv6 address: " + host);
    } else if (!isHostName(host)) {
        return refused("not a host name or address: " + host);
    }
    OpenConnectLaunch launch;
    launch.host = host;
    if (!readNumber(authority.substr(colon + 1), 1, 65535, launch.port))
        return refused("port outside 1-65535: " + authority.substr(colon + 1));
    return launch;
}

} // namespace

bool hasSafePathCharacters(const std::string &path)
{
    for (const char c : path) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '.' && c != '_'
            && c != '-' && c != '+')
            return false;
    }
    return !path.empty();
}

std::variant<OpenConnectLaunch, LauncherRefusal> checkOpenConnectArguments(
    const std::vector<std::string> &arguments, const std::string &relayPath)
{
    if (arguments.empty())
        return refused("no server address");
    auto parsed = readUrl(arguments[0]);
    if (std::holds_alternative<LauncherRefusal>(parsed))
        return parsed;
    OpenConnectLaunch launch = std::get<OpenConnectLaunch>(parsed);

    std::vector<std::string> expected { "--verbose", "--kelvoran-port-cmd-fd",
        "--kelvoran-port-cmd-fd-write", "--script", "--no-dtls", "--reconnect-timeout" };
    size_t next = 0;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string &option = arguments[i];
        // Steps over the optional "--no-dtls" when another option stands in its place: after
        // "--script", next is 4, and "--reconnect-timeout" moves it to 5, where it matches. As
        // next only grows, a repeated or misplaced option is refused.
        while (next < expected.size() && expected[next] != option && expected[next] == "--no-dtls")
            ++next;
        if (next == expected.size() || expected[next] != option)
            return refused("unexpected argument: " + option);
        ++next;
        if (option == "--verbose")
            continue;
        if (option == "--no-dtls") {
            launch.noDtls = true;
            continue;
        }
        if (i + 1 == arguments.size())
            return refused(option + ": value missing");
        const std::string &value = arguments[++i];
        if (option == "--script") {
            if (value != relayPath || !hasSafePathCharacters(value))
                return refused("--script: not the relay " + relayPath + ": " + value);
        } else if (option == "--reconnect-timeout") {
            // The upper limit is ten years, 315360000 seconds, which still fits readNumber's nine
            // digits.
            if (!readNumber(value, 1, 10 * 365 * 24 * 3600, launch.reconnectTimeout))
                return refused("--reconnect-timeout: not a number of seconds: " + value);
        } else if (!readNumber(value, 1, 65535,
                       option == "--kelvoran-port-cmd-fd" ? launch.commandPort
                                                          : launch.statusPort)) {
            return refused(option + ": port outside 1-65535: " + value);
        }
    }
    // Steps over an unused "--no-dtls" at the end, so that the refusal names the required option
    // that is missing.
    if (next < expected.size() && expected[next] == "--no-dtls")
        ++next;
    if (next != expected.size())
        return refused("missing option: " + expected[next]);
    return launch;
}
