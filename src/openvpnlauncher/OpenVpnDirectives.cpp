#include "OpenVpnDirectives.h"

#include "LauncherRefusal.h"

#include <algorithm>
#include <cctype>

namespace {

using Directive = OpenVpnDirective;
using Place = Directive::Place;
using Value = Directive::Value;
using Kind = Value::Kind;

Value word(std::vector<std::string> words)
{
    return { Kind::Word, std::move(words), 0, 0 };
}

Value number(long low, long high)
{
    return { Kind::Number, {}, low, high };
}

const Value host { Kind::Host, {}, 0, 0 };
const Value name { Kind::Name, {}, 0, 0 };
const Value text { Kind::Text, {}, 0, 0 };
const Value file { Kind::File, {}, 0, 0 };
const Value port = number(1, 65535);
const Value protocol = word(
    { "udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client" });
const Value direction = word({ "0", "1" });

const std::vector<Directive> &directives()
{
    static const std::vector<Directive> list {
        // The provider's bundle (resources/config/bundle/*.ovpn).
        { "client", Place::Anywhere, 0, {} },
        { "dev", Place::Anywhere, 1, { word({ "tun" }) } },
        { "remote", Place::Anywhere, 1, { host, port, protocol } },
        { "remote-random", Place::Anywhere, 0, {} },
        // The lab's sites, shaped like the provider's servers want them
        // (tests/support/lab/NetworkLab.cpp).
        { "proto", Place::Anywhere, 1, { protocol } },
        { "nobind", Place::Anywhere, 0, {} },
        { "remote-cert-tls", Place::Anywhere, 1, { word({ "server" }) } },
        { "verify-x509-name", Place::Anywhere, 1,
            { text, word({ "subject", "name", "name-prefix" }) } },
        { "auth-user-pass", Place::Anywhere, 0, {} }, // the client answers on the management
        { "auth-nocache", Place::Anywhere, 0, {} },
        { "verb", Place::Anywhere, 1, { number(0, 11) } },
        // The certificate and key kinds, as files or inline blocks: the lab's
        // "ca" and the client's --tls-crypt and --tls-auth.
        { "ca", Place::Anywhere, 1, { file } },
        { "tls-crypt", Place::Anywhere, 1, { file } },
        { "tls-auth", Place::Anywhere, 1, { file, direction } },
        // The client's own command line (OpenVpnCommand).
        { "script-security", Place::Anywhere, 1, { word({ "0", "1" }) } },
        { "auth-retry", Place::Anywhere, 1, { word({ "none", "nointeract", "interact" }) } },
        { "route-noexec", Place::Anywhere, 0, {} },
        { "persist-tun", Place::Anywhere, 0, {} },
        { "http-proxy", Place::Anywhere, 2, { host, port } },
        { "socks-proxy", Place::Anywhere, 2, { host, port } },
        { "cipher", Place::Anywhere, 1, { name } },
        { "auth", Place::Anywhere, 1, { name } },
        { "tls-version-min", Place::Anywhere, 1,
            { word({ "1.0", "1.1", "1.2", "1.3" }), word({ "or-highest" }) } },
        { "tun-mtu", Place::Anywhere, 1, { number(68, 65535) } },
        { "pull-filter", Place::Anywhere, 2, { word({ "accept", "ignore", "reject" }), text } },
        // Only on the client's command line: the management link back to the
        // client.
        { "management", Place::CommandLine, 2, { word({ "127.0.0.1" }), port } },
        { "management-client", Place::CommandLine, 0, {} },
        { "management-hold", Place::CommandLine, 0, {} },
        { "management-query-passwords", Place::CommandLine, 0, {} },
        { "management-query-remote", Place::CommandLine, 0, {} },
        { "management-up-down", Place::CommandLine, 0, {} },
    };
    return list;
}

bool isPrintable(const std::string &value)
{
    return std::all_of(
        value.begin(), value.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

bool onlyOf(const std::string &value, const char *extra)
{
    return std::all_of(value.begin(), value.end(), [extra](unsigned char c) {
        return std::isalnum(c) || std::string(extra).find(char(c)) != std::string::npos;
    });
}

bool fits(const Value &rule, const std::string &value)
{
    if (value.empty() || value[0] == '-')
        return false;
    switch (rule.kind) {
    case Kind::Word:
        return std::find(rule.words.begin(), rule.words.end(), value) != rule.words.end();
    case Kind::Number: {
        if (value.size() > 9 || !onlyOf(value, ""))
            return false;
        const long parsed = std::stol(value);
        return parsed >= rule.low && parsed <= rule.high;
    }
    case Kind::Host:
        return value.size() <= 253 && onlyOf(value, ".-_:");
    case Kind::Name:
        return value.size() <= 128 && onlyOf(value, ".-_:");
    case Kind::Text:
        return isPrintable(value);
    case Kind::File:
        return value == "[inline]" || (isPlainBaseName(value) && isPrintable(value));
    }
    return false;
}

} // namespace

const OpenVpnDirective *findOpenVpnDirective(const std::string &name)
{
    for (const Directive &directive : directives()) {
        if (directive.name == name)
            return &directive;
    }
    return nullptr;
}

std::string refusedValues(const OpenVpnDirective &directive, const std::vector<std::string> &values)
{
    const size_t most = directive.values.size();
    if (values.size() < directive.required || values.size() > most) {
        const std::string count = directive.required == most
            ? std::to_string(most)
            : std::to_string(directive.required) + " to " + std::to_string(most);
        return "takes " + count + (most == 1 ? " value" : " values");
    }
    for (size_t i = 0; i < values.size(); ++i) {
        if (!fits(directive.values[i], values[i]))
            return "value not allowed: " + values[i];
    }
    return std::string();
}
