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

Value number(long low, long high, std::vector<std::string> words = {})
{
    return { Kind::Number, std::move(words), low, high };
}

constexpr long day = 86400;
constexpr long largest = 999999999; // nine digits, far below OpenVPN's int

const Value host { Kind::Host, {}, 0, 0 };
const Value name { Kind::Name, {}, 0, 0 };
const Value text { Kind::Text, {}, 0, 0 };
const Value file { Kind::File, {}, 0, 0 };
const Value variable { Kind::Variable, {}, 0, 0 };
const Value port = number(1, 65535);
const Value seconds = number(0, day);
const Value amount = number(0, largest);
const Value mtu = number(68, 65535);
const Value protocol = word(
    { "udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client" });
const Value direction = word({ "0", "1" });
const Value tlsVersion = word({ "1.0", "1.1", "1.2", "1.3" });

Directive flag(const char *directive)
{
    return { directive, Place::Anywhere, 0, {} };
}

// Every ordinary client directive of OpenVPN 2.6 that loads no code, runs no
// program, writes no file and reads a file only as an inline block. Left out,
// by what they would let the site do as root:
// - load code: plugin, engine, providers and the pkcs11 options;
// - run a program or shape its environment: up, down, route-up,
//   route-pre-down, ipchange, tls-verify, tls-crypt-v2-verify, iproute and
//   every other script hook, setenv-safe, script-security above 1, and in
//   setenv "opt" (the rest of it is read as a directive) and the names that
//   change how a program or OpenVPN's own reading behaves (see
//   fitsVariable);
// - write a file: log, log-append, writepid, status, replay-persist,
//   tls-export-cert, tmp-dir, genkey, mktun and rmtun;
// - read a file root may read by its name: config, secret files of the
//   management, capath, crl-verify with "dir", dev-node, cd, chroot, and the
//   password files of auth-user-pass, http-proxy, socks-proxy and askpass
//   (the client answers every password on the management);
// - reach the management or its signals: management and its options (only
//   the client's own command line gives them), echo, remap-usr1,
//   static-challenge, auth-token and auth-token-user;
// - change how root OpenVPN runs as a daemon: daemon, syslog, user, group,
//   setcon, nice, mlock, ignore-unknown-option, test-crypto, the show
//   options, and every server option (mode, tls-server, server, push, dh, ...);
// - take what the client decides itself: routes, addresses and DNS (route,
//   redirect-gateway, ifconfig, dhcp-option, dns, topology, route-nopull,
//   client-nat), the link's own address, port, mark or device (local, lport,
//   bind, mark, bind-dev) and any device but tun;
// and the Windows options.
const std::vector<Directive> &directives()
{
    static const std::vector<Directive> list {
        // Generic
        flag("auth-nocache"),
        flag("persist-key"),
        flag("disable-dco"),
        flag("disable-occ"),
        flag("fast-io"),
        flag("use-prediction-resistance"),
        { "compat-mode", Place::Anywhere, 1, { name } },
        { "keying-material-exporter", Place::Anywhere, 2, { name, number(16, 4095) } },
        { "script-security", Place::Anywhere, 1, { word({ "0", "1" }) } },
        // Log
        { "verb", Place::Anywhere, 1, { number(0, 11) } },
        { "mute", Place::Anywhere, 1, { amount } },
        flag("mute-replay-warnings"),
        flag("errors-to-stderr"),
        flag("suppress-timestamps"),
        flag("machine-readable-output"),
        // Protocol
        { "allow-compression", Place::Anywhere, 1, { word({ "yes", "no", "asym" }) } },
        { "auth", Place::Anywhere, 1, { name } },
        { "cipher", Place::Anywhere, 1, { name } },
        { "compress", Place::Anywhere, 0,
            { word({ "lzo", "lz4", "lz4-v2", "stub", "stub-v2", "migrate" }) } },
        { "comp-lzo", Place::Anywhere, 0, { word({ "yes", "no", "adaptive" }) } },
        flag("comp-noadapt"),
        { "key-direction", Place::Anywhere, 1, { direction } },
        { "data-ciphers", Place::Anywhere, 1, { name } },
        { "data-ciphers-fallback", Place::Anywhere, 1, { name } },
        { "secret", Place::Anywhere, 1, { file, direction } },
        { "tran-window", Place::Anywhere, 1, { seconds } },
        flag("force-tls-key-material-export"),
        // Client
        flag("allow-pull-fqdn"),
        flag("allow-recursive-routing"),
        flag("auth-user-pass"), // the client answers on the management
        { "auth-retry", Place::Anywhere, 1, { word({ "none", "nointeract", "interact" }) } },
        flag("client"),
        { "connect-retry", Place::Anywhere, 1, { seconds, seconds } },
        { "connect-retry-max", Place::Anywhere, 1, { amount } },
        { "connect-timeout", Place::Anywhere, 1, { seconds } },
        { "explicit-exit-notify", Place::Anywhere, 0, { number(0, 100) } },
        { "inactive", Place::Anywhere, 1, { amount, amount } },
        { "proto-force", Place::Anywhere, 1, { word({ "udp", "tcp" }) } },
        flag("pull"),
        { "pull-filter", Place::Anywhere, 2, { word({ "accept", "ignore", "reject" }), text } },
        flag("push-peer-info"),
        { "remote", Place::Anywhere, 1, { host, port, protocol } },
        flag("remote-random"),
        flag("remote-random-hostname"),
        { "resolv-retry", Place::Anywhere, 1, { number(0, largest, { "infinite" }) } },
        flag("single-session"),
        { "server-poll-timeout", Place::Anywhere, 1, { seconds } },
        { "http-proxy", Place::Anywhere, 2, { host, port } },
        { "http-proxy-option", Place::Anywhere, 2,
            { word({ "VERSION", "AGENT", "CUSTOM-HEADER" }), text, text } },
        { "socks-proxy", Place::Anywhere, 2, { host, port } },
        // Data channel renegotiation
        { "reneg-bytes", Place::Anywhere, 1, { amount } },
        { "reneg-pkts", Place::Anywhere, 1, { amount } },
        { "reneg-sec", Place::Anywhere, 1, { amount, amount } },
        // TLS; the certificate and key kinds as files or inline blocks
        { "ca", Place::Anywhere, 1, { file } },
        { "cert", Place::Anywhere, 1, { file } },
        { "key", Place::Anywhere, 1, { file } },
        { "pkcs12", Place::Anywhere, 1, { file } },
        { "extra-certs", Place::Anywhere, 1, { file } },
        { "crl-verify", Place::Anywhere, 1, { file } },
        { "tls-auth", Place::Anywhere, 1, { file, direction } },
        { "tls-crypt", Place::Anywhere, 1, { file } },
        { "tls-crypt-v2", Place::Anywhere, 1, { file } },
        { "ecdh-curve", Place::Anywhere, 1, { name } },
        { "hand-window", Place::Anywhere, 1, { seconds } },
        { "ns-cert-type", Place::Anywhere, 1, { word({ "server" }) } },
        { "peer-fingerprint", Place::Anywhere, 1, { name } },
        { "remote-cert-eku", Place::Anywhere, 1, { text } },
        { "remote-cert-ku", Place::Anywhere, 1, { name, name, name, name } },
        { "remote-cert-tls", Place::Anywhere, 1, { word({ "server" }) } },
        { "tls-cert-profile", Place::Anywhere, 1,
            { word({ "insecure", "legacy", "preferred", "suiteb" }) } },
        { "tls-cipher", Place::Anywhere, 1, { name } },
        { "tls-ciphersuites", Place::Anywhere, 1, { name } },
        flag("tls-client"),
        flag("tls-exit"),
        { "tls-groups", Place::Anywhere, 1, { name } },
        { "tls-timeout", Place::Anywhere, 1, { seconds } },
        { "tls-version-min", Place::Anywhere, 1, { tlsVersion, word({ "or-highest" }) } },
        { "tls-version-max", Place::Anywhere, 1, { tlsVersion } },
        { "verify-hash", Place::Anywhere, 1, { name, word({ "SHA1", "SHA256" }) } },
        { "verify-x509-name", Place::Anywhere, 1,
            { text, word({ "subject", "name", "name-prefix" }) } },
        { "x509-track", Place::Anywhere, 1, { name } },
        // Link
        flag("float"),
        { "fragment", Place::Anywhere, 1, { number(0, 65535), word({ "mtu" }) } },
        { "keepalive", Place::Anywhere, 2, { seconds, seconds } },
        { "link-mtu", Place::Anywhere, 1, { mtu } },
        { "max-packet-size", Place::Anywhere, 1, { number(154, 65535) } },
        { "mssfix", Place::Anywhere, 0, { number(0, 65535), word({ "mtu", "fixed" }) } },
        { "mtu-disc", Place::Anywhere, 1, { word({ "no", "maybe", "yes" }) } },
        flag("mtu-test"),
        flag("nobind"),
        flag("passtos"),
        { "ping", Place::Anywhere, 1, { seconds } },
        { "ping-exit", Place::Anywhere, 1, { seconds } },
        { "ping-restart", Place::Anywhere, 1, { seconds } },
        flag("ping-timer-rem"),
        { "port", Place::Anywhere, 1, { port } },
        { "proto", Place::Anywhere, 1, { protocol } },
        { "rport", Place::Anywhere, 1, { port } },
        { "replay-window", Place::Anywhere, 1, { number(0, 65536), seconds } },
        { "session-timeout", Place::Anywhere, 1, { amount } },
        { "socket-flags", Place::Anywhere, 1, { word({ "TCP_NODELAY" }) } },
        flag("tcp-nodelay"),
        // The tunnel device
        flag("block-ipv6"),
        { "dev", Place::Anywhere, 1, { word({ "tun" }) } },
        { "dev-type", Place::Anywhere, 1, { word({ "tun" }) } },
        flag("ifconfig-nowarn"),
        flag("persist-tun"),
        { "route-delay", Place::Anywhere, 0, { seconds, seconds } },
        flag("route-noexec"),
        { "tun-max-mtu", Place::Anywhere, 1, { mtu } },
        { "tun-mtu", Place::Anywhere, 1, { mtu } },
        { "tun-mtu-extra", Place::Anywhere, 1, { number(0, 65535) } },
        // Scripts' environment, of which OpenVPN sends the peer-info names
        // to the server
        { "setenv", Place::Anywhere, 1, { variable, text } },
        // Advanced
        { "bcast-buffers", Place::Anywhere, 1, { number(1, 65536) } },
        { "hash-size", Place::Anywhere, 2, { number(1, 65536), number(1, 65536) } },
        flag("persist-local-ip"),
        flag("persist-remote-ip"),
        { "rcvbuf", Place::Anywhere, 1, { number(0, 67108864) } },
        { "shaper", Place::Anywhere, 1, { number(100, 100000000) } },
        { "sndbuf", Place::Anywhere, 1, { number(0, 67108864) } },
        { "tcp-queue-limit", Place::Anywhere, 1, { number(1, 65536) } },
        { "txqueuelen", Place::Anywhere, 1, { number(1, 65536) } },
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

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool onlyOf(const std::string &value, const std::string &extra)
{
    return std::all_of(value.begin(), value.end(), [&extra](unsigned char c) {
        return std::isalnum(c) || extra.find(char(c)) != std::string::npos;
    });
}

bool fitsNumber(const Value &rule, const std::string &value)
{
    if (std::find(rule.words.begin(), rule.words.end(), value) != rule.words.end())
        return true;
    if (value.size() > 9 || !std::all_of(value.begin(), value.end(), isDigit))
        return false;
    long parsed = 0;
    for (const char c : value)
        parsed = parsed * 10 + (c - '0');
    return parsed >= rule.low && parsed <= rule.high;
}

// A name for the environment of OpenVPN's scripts, sent to the server as
// peer info when it starts with IV_ or UV_. Root OpenVPN runs no script
// here, but a name that the dynamic loader, a shell or the C or TLS library
// reads would change any program it did run, and FORWARD_COMPATIBLE makes
// OpenVPN skip directives it does not know; "opt" is refused by its case.
bool fitsVariable(const std::string &value)
{
    static const std::vector<std::string> refusedPrefixes { "LD_", "GCONV", "GLIBC_", "MALLOC_",
        "OPENSSL", "SSL_", "PATH", "IFS", "ENV", "BASH", "SHELL", "PS4", "LOCPATH", "NLSPATH",
        "HOSTALIASES", "RES_OPTIONS", "LOCALDOMAIN", "TZ", "LANG", "LC_", "TMPDIR",
        "FORWARD_COMPATIBLE" };
    if (value.size() > 64 || !std::isupper(static_cast<unsigned char>(value[0]))
        || !std::all_of(value.begin(), value.end(),
            [](unsigned char c) { return std::isupper(c) || isDigit(c) || c == '_'; }))
        return false;
    return std::none_of(refusedPrefixes.begin(), refusedPrefixes.end(),
        [&value](const std::string &prefix) { return value.rfind(prefix, 0) == 0; });
}

bool fits(const Value &rule, const std::string &value)
{
    if (value.empty() || value[0] == '-')
        return false;
    switch (rule.kind) {
    case Kind::Word:
        return std::find(rule.words.begin(), rule.words.end(), value) != rule.words.end();
    case Kind::Number:
        return fitsNumber(rule, value);
    case Kind::Host:
        return value.size() <= 253 && onlyOf(value, ".-_:");
    case Kind::Name:
        return value.size() <= 128 && onlyOf(value, ".-_:");
    case Kind::Text:
        return isPrintable(value);
    case Kind::File:
        return value == "[inline]" || (isPlainBaseName(value) && isPrintable(value));
    case Kind::Variable:
        return fitsVariable(value);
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
