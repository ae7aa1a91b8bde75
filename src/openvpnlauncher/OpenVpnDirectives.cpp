#include "OpenVpnDirectives.h"

#include "LauncherRefusal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <net/if.h>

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
const Value address { Kind::Address, {}, 0, 0 };
const Value tunName { Kind::TunName, {}, 0, 0 };
// A name server as the client asks it, on the port of plain DNS, and as a
// site may give it, on any port.
const Value nameServerOnDnsPort { Kind::NameServer, {}, 53, 53 };
const Value nameServerOnAnyPort { Kind::NameServer, {}, 1, 65535 };
const Value port = number(1, 65535);
const Value seconds = number(0, day);
const Value amount = number(0, largest);
const Value mtu = number(68, 65535);
const Value protocol = word(
    { "udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client" });
const Value direction = word({ "0", "1" });
const Value tlsVersion = word({ "1.0", "1.1", "1.2", "1.3" });
const Value dnsServerId = number(-128, 127);

// The first values, then one value up to most times.
std::vector<Value> thenUpTo(std::vector<Value> first, size_t most, const Value &value)
{
    first.insert(first.end(), most, value);
    return first;
}

Directive flag(const char *directive)
{
    return { directive, Place::Anywhere, 0, {} };
}

// Whatever its values, the line stays out of root OpenVPN's copy.
Directive leftOut(const char *directive, const char *why)
{
    return { directive, Place::Anywhere, 0, {}, Directive::Fate::LeftOut, why, true, {} };
}

// The line stays out when its first values are these; the rest are not read.
Directive leftOut(const char *directive, std::vector<Value> values, const char *why,
    std::vector<std::string> writtenInstead = {})
{
    const size_t required = values.size();
    return { directive, Place::Anywhere, required, std::move(values), Directive::Fate::LeftOut, why,
        true, std::move(writtenInstead) };
}

Directive refused(const char *directive, const char *why)
{
    return { directive, Place::Anywhere, 0, {}, Directive::Fate::Refused, why, true, {} };
}

// Why lines are left out: the client decides or does it itself, or it means
// nothing on Linux. Each left-out line is noted with its reason.
constexpr char routes[] = "the client sets routes itself";
constexpr char addresses[] = "the client takes the addresses the server gives";
constexpr char namedDevice[] = "the client takes the tun device the kernel names (dev tun)";
constexpr char scripts[]
    = "root runs no program of the site's, and the client sets the name servers itself";
constexpr char optional[] = "the client takes no option that OpenVPN may skip unread";
constexpr char outsideDns[] = "the client blocks name servers outside the tunnel itself";
constexpr char plainDns[]
    = "the client sends every name to the name servers it sets, in plain DNS on port 53";
constexpr char windows[] = "a Windows option, with no meaning on Linux";

// Why sites are refused: leaving the line out would connect something other
// than the site means, or root must never do it.
constexpr char code[] = "root OpenVPN would load the code or run the program it names";
constexpr char notTun[] = "a device that is not tun";
constexpr char writtenFile[] = "root OpenVPN would write the file it names";
constexpr char readFile[] = "root OpenVPN would read the file it names";
constexpr char management[] = "only the client reaches OpenVPN's management";
constexpr char daemon[] = "it changes how root OpenVPN runs, or runs no connection";
constexpr char server[] = "an option of servers";
constexpr char credentials[] = "the client answers every password and token on the management";
constexpr char link[] = "it ties the link to the server to an address, port, mark or device";
constexpr char translated[] = "it translates the tunnel's addresses, which the client's routes "
                              "and guards do not follow";
constexpr char windowsCertificate[] = "a certificate of the Windows store, which the site needs";

// The directives of OpenVPN 2.6 in three groups; a directive the list does
// not name is refused.
// - Taken: every ordinary client directive that gives root nothing: it loads
//   no code, runs no program, writes no file and names files only for the
//   launcher to read with the user's ids and inline. Each value form is
//   checked. Only the client's own command line gives the management options.
// - Left out of root OpenVPN's copy, each line with a note naming it and why:
//   what the client decides or does itself (routes and the gateway, addresses
//   and topology, the name of the tun device, outside name servers, how the
//   name servers of dns are asked (split domains, DNSSEC, encrypted
//   transports, a port other than 53), the script hooks with script-security
//   above 1: the client does what a resolv.conf helper does, and root runs no
//   program of the site's), options marked for OpenVPN to skip, and Windows
//   options, which mean nothing here.
// - Refused with the site, naming the line and why: what leaving out would
//   connect otherwise than the site means, or what root must never do: code
//   and programs (plugin, engine, providers, pkcs11, iproute, tls-verify,
//   dns-updown), a device that is not tun, files written or read by their
//   name as root, the management, daemon behaviour and standalone operations,
//   server options, password and token files, and ties of the link to an
//   address, port, mark or device.
// Where a name has several entries, the first whose values fit decides.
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
        leftOut("script-security", { word({ "2", "3" }) }, scripts),
        refused("config", readFile),
        refused("cd", readFile),
        refused("chroot", readFile),
        refused("tmp-dir", writtenFile),
        refused("writepid", writtenFile),
        refused("status", writtenFile),
        refused("status-version", daemon),
        refused("daemon", daemon),
        refused("user", daemon),
        refused("group", daemon),
        refused("setcon", daemon),
        refused("nice", daemon),
        refused("mlock", daemon),
        refused("remap-usr1", daemon),
        refused("test-crypto", daemon),
        refused("help", daemon),
        refused("engine", code),
        refused("providers", code),
        refused("plugin", code),
        refused("iproute", code),
        leftOut("ignore-unknown-option", optional),
        // Log
        { "verb", Place::Anywhere, 1, { number(0, 11) } },
        { "mute", Place::Anywhere, 1, { amount } },
        flag("mute-replay-warnings"),
        flag("errors-to-stderr"),
        flag("suppress-timestamps"),
        flag("machine-readable-output"),
        refused("log", writtenFile),
        refused("log-append", writtenFile),
        refused("syslog", daemon),
        refused("echo", management),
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
        refused("http-proxy-user-pass", credentials),
        refused("static-challenge", credentials),
        refused("auth-token", credentials),
        refused("auth-token-user", credentials),
        refused("client-nat", translated),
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
        refused("askpass", readFile),
        refused("capath", readFile),
        refused("tls-export-cert", writtenFile),
        refused("tls-verify", code),
        refused("tls-crypt-v2-verify", code),
        refused("genkey", daemon),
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
        refused("replay-persist", writtenFile),
        refused("bind", link),
        refused("local", link),
        refused("lport", link),
        refused("mark", link),
        // The tunnel device, its addresses, routes and name servers
        flag("block-ipv6"),
        { "dev", Place::Anywhere, 1, { word({ "tun" }) } },
        leftOut("dev", { tunName }, namedDevice, { "dev", "tun" }),
        refused("dev", notTun),
        { "dev-type", Place::Anywhere, 1, { word({ "tun" }) } },
        refused("dev-type", notTun),
        refused("dev-node", readFile),
        refused("bind-dev", link),
        { "dhcp-option", Place::Anywhere, 2,
            { word({ "DNS", "DNS6", "WINS", "NBDD", "NTP" }), address } },
        { "dhcp-option", Place::Anywhere, 2,
            { word({ "DOMAIN", "DOMAIN-SEARCH", "ADAPTER_DOMAIN_SUFFIX" }), host } },
        { "dhcp-option", Place::Anywhere, 2, { word({ "NBT" }), word({ "1", "2", "4", "8" }) } },
        { "dhcp-option", Place::Anywhere, 2, { word({ "NBS" }), name } },
        { "dhcp-option", Place::Anywhere, 1, { word({ "DISABLE-NBT" }) } },
        { "dhcp-option", Place::Anywhere, 3, { word({ "PROXY_HTTP" }), host, port } },
        // OpenVPN hands a site's name servers and domains of "dns" on as it
        // hands those of dhcp-option, in their place; eight addresses a
        // server at most, and as many domains as the 16 words it reads of a
        // line hold.
        { "dns", Place::Anywhere, 2, thenUpTo({ word({ "search-domains" }) }, 14, host) },
        { "dns", Place::Anywhere, 4,
            thenUpTo(
                { word({ "server" }), dnsServerId, word({ "address" }) }, 8, nameServerOnDnsPort) },
        { "dns", Place::Anywhere, 4,
            thenUpTo(
                { word({ "server" }), dnsServerId, word({ "address" }) }, 8, nameServerOnAnyPort),
            Directive::Fate::LeftOut, plainDns },
        leftOut("dns",
            { word({ "server" }), dnsServerId,
                word({ "resolve-domains", "dnssec", "transport", "sni" }) },
            plainDns),
        // OpenVPN 2.7's program for the name servers, in sites written for it
        refused("dns-updown", code),
        flag("ifconfig-nowarn"),
        flag("persist-tun"),
        { "route-delay", Place::Anywhere, 0, { seconds, seconds } },
        flag("route-noexec"),
        { "tun-max-mtu", Place::Anywhere, 1, { mtu } },
        { "tun-mtu", Place::Anywhere, 1, { mtu } },
        { "tun-mtu-extra", Place::Anywhere, 1, { number(0, 65535) } },
        leftOut("ifconfig", addresses),
        leftOut("ifconfig-ipv6", addresses),
        leftOut("ifconfig-noexec", addresses),
        leftOut("lladdr", addresses),
        leftOut("topology", addresses),
        leftOut("redirect-gateway", routes),
        leftOut("redirect-private", routes),
        leftOut("route", routes),
        leftOut("route-ipv6", routes),
        leftOut("route-gateway", routes),
        leftOut("route-ipv6-gateway", routes),
        leftOut("route-metric", routes),
        // It would drop the server's route-gateway too, which the client's
        // routes through the tunnel need.
        leftOut("route-nopull", routes),
        leftOut("max-routes", routes),
        refused("mktun", daemon),
        refused("rmtun", daemon),
        // Scripts and their environment, of which OpenVPN sends the peer-info
        // names to the server
        { "setenv", Place::Anywhere, 1, { variable, text } },
        leftOut("setenv", { word({ "opt" }) }, optional),
        leftOut("setenv-safe", scripts),
        leftOut("up", scripts),
        leftOut("up-delay", scripts),
        leftOut("up-restart", scripts),
        leftOut("down", scripts),
        leftOut("down-pre", scripts),
        leftOut("route-up", scripts),
        leftOut("route-pre-down", scripts),
        leftOut("ipchange", scripts),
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
        // PKCS#11
        refused("pkcs11-providers", code),
        refused("pkcs11-id", code),
        refused("pkcs11-id-management", code),
        refused("pkcs11-cert-private", code),
        refused("pkcs11-pin-cache", code),
        refused("pkcs11-private-mode", code),
        refused("pkcs11-protected-authentication", code),
        refused("show-pkcs11-ids", code),
        // Standalone operations
        refused("show-ciphers", daemon),
        refused("show-digests", daemon),
        refused("show-engines", daemon),
        refused("show-groups", daemon),
        refused("show-tls", daemon),
        refused("show-gateway", daemon),
        // Windows
        leftOut("block-outside-dns", outsideDns),
        leftOut("register-dns", windows),
        leftOut("route-method", windows),
        leftOut("ip-win32", windows),
        leftOut("dhcp-release", windows),
        leftOut("dhcp-renew", windows),
        leftOut("tap-sleep", windows),
        leftOut("win-sys", windows),
        leftOut("windows-driver", windows),
        leftOut("allow-nonadmin", windows),
        leftOut("pause-exit", windows),
        refused("cryptoapicert", windowsCertificate),
        refused("service", daemon),
        refused("show-adapters", daemon),
        refused("show-net", daemon),
        refused("show-net-up", daemon),
        refused("show-valid-subnets", daemon),
        // Servers
        refused("mode", server),
        refused("server", server),
        refused("server-bridge", server),
        refused("server-ipv6", server),
        refused("tls-server", server),
        refused("dh", server),
        refused("push", server),
        refused("push-reset", server),
        refused("push-remove", server),
        refused("disable", server),
        refused("client-to-client", server),
        refused("client-config-dir", server),
        refused("ccd-exclusive", server),
        refused("duplicate-cn", server),
        refused("ifconfig-pool", server),
        refused("ifconfig-pool-persist", server),
        refused("ifconfig-push", server),
        refused("ifconfig-ipv6-pool", server),
        refused("ifconfig-ipv6-push", server),
        refused("iroute", server),
        refused("iroute-ipv6", server),
        refused("max-clients", server),
        refused("max-routes-per-client", server),
        refused("multihome", server),
        refused("port-share", server),
        refused("stale-routes-check", server),
        refused("connect-freq", server),
        refused("connect-freq-initial", server),
        refused("username-as-common-name", server),
        refused("verify-client-cert", server),
        refused("x509-username-field", server),
        refused("auth-gen-token", server),
        refused("auth-gen-token-secret", server),
        refused("auth-user-pass-optional", server),
        refused("auth-user-pass-verify", server),
        refused("client-connect", server),
        refused("client-crresponse", server),
        refused("client-disconnect", server),
        refused("learn-address", server),
        refused("opt-verify", server),
        refused("vlan-tagging", server),
        refused("vlan-accept", server),
        refused("vlan-pvid", server),
        // Only on the client's command line: the management link back to the
        // client.
        { "management", Place::CommandLine, 2, { word({ "127.0.0.1" }), port } },
        { "management-client", Place::CommandLine, 0, {} },
        { "management-hold", Place::CommandLine, 0, {} },
        { "management-query-passwords", Place::CommandLine, 0, {} },
        { "management-query-remote", Place::CommandLine, 0, {} },
        { "management-up-down", Place::CommandLine, 0, {} },
        refused("management-client-auth", management),
        refused("management-client-group", management),
        refused("management-client-user", management),
        refused("management-external-cert", management),
        refused("management-external-key", management),
        refused("management-forget-disconnect", management),
        refused("management-log-cache", management),
        refused("management-query-proxy", management),
        refused("management-signal", management),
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
    const bool negative = rule.low < 0 && value.size() > 1 && value[0] == '-';
    const std::string digits = negative ? value.substr(1) : value;
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    long parsed = 0;
    for (const char c : digits)
        parsed = parsed * 10 + (c - '0');
    if (negative)
        parsed = -parsed;
    return parsed >= rule.low && parsed <= rule.high;
}

// A name for the environment of OpenVPN's scripts, sent to the server as
// peer info when it starts with IV_ or UV_. Root OpenVPN runs no script
// here, but a name that the dynamic loader, a shell or the C or TLS library
// reads would change any program it did run, and FORWARD_COMPATIBLE makes
// OpenVPN skip directives it does not know; "opt", which makes the rest of
// the line a directive OpenVPN may skip, has its own entry.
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

// An IPv4 or IPv6 address as OpenVPN's scripts get it: no name, no port.
bool isAddress(const std::string &value)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, value.c_str(), address) == 1
        || inet_pton(AF_INET6, value.c_str(), address) == 1;
}

// An address alone, or with a port in the rule's range: "ADDRESS:PORT" for
// IPv4, "[ADDRESS]:PORT" for IPv6, as OpenVPN reads the name servers of dns.
bool fitsNameServer(const Value &rule, const std::string &value)
{
    if (isAddress(value))
        return true;
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon + 1 == value.size())
        return false;
    std::string address = value.substr(0, colon);
    const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
    if (bracketed)
        address = address.substr(1, address.size() - 2);
    unsigned char bytes[sizeof(in6_addr)];
    const bool fitsFamily = bracketed ? inet_pton(AF_INET6, address.c_str(), bytes) == 1
                                      : inet_pton(AF_INET, address.c_str(), bytes) == 1;
    return fitsFamily && fitsNumber(number(rule.low, rule.high), value.substr(colon + 1));
}

bool fits(const Value &rule, const std::string &value)
{
    // No value starts with a minus, but for a number that may be negative.
    if (value.empty() || (value[0] == '-' && !(rule.kind == Kind::Number && rule.low < 0)))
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
    case Kind::Address:
        return isAddress(value);
    case Kind::NameServer:
        return fitsNameServer(rule, value);
    case Kind::TunName:
        // A name the kernel takes for a link, made after the kind.
        return value.size() > 3 && value.size() < IFNAMSIZ && value.compare(0, 3, "tun") == 0
            && onlyOf(value, ".-_");
    }
    return false;
}

} // namespace

const OpenVpnDirective *findOpenVpnDirective(
    const std::string &name, const std::vector<std::string> &values, bool takenOnly)
{
    const Directive *closest = nullptr;
    size_t closestFitting = 0;
    for (const Directive &directive : directives()) {
        if (directive.name != name || (takenOnly && directive.fate != Directive::Fate::Taken))
            continue;
        if (refusedValues(directive, values).empty())
            return &directive;
        size_t fitting = 0;
        while (fitting < std::min(values.size(), directive.values.size())
            && fits(directive.values[fitting], values[fitting]))
            ++fitting;
        if (!closest || fitting > closestFitting) {
            closest = &directive;
            closestFitting = fitting;
        }
    }
    return closest;
}

std::string refusedValues(const OpenVpnDirective &directive, const std::vector<std::string> &values)
{
    const size_t most = directive.values.size();
    if (values.size() < directive.required || (values.size() > most && !directive.anyMoreValues)) {
        const std::string count = directive.required == most
            ? std::to_string(most)
            : std::to_string(directive.required) + " to " + std::to_string(most);
        return "takes " + count + (most == 1 ? " value" : " values");
    }
    for (size_t i = 0; i < std::min(values.size(), most); ++i) {
        if (!fits(directive.values[i], values[i]))
            return "value not allowed: " + values[i];
    }
    return std::string();
}
