#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "checkConfiguration.h"
#include "lab/NetworkLab.h"
#include "leaveOutWhatTheClientGives.h"
#include "openvpn/OpenVpnCommand.h"
#include "rewriteArguments.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "settings/BackendSettings.h"
#include "writeSealedConfiguration.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <string>
#include <vector>

using kelvoran::test::NetworkLab;

namespace {

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> result;
    for (const QString &item : list)
        result.push_back(item.toStdString());
    return result;
}

QStringList fromStd(const std::vector<std::string> &list)
{
    QStringList result;
    for (const std::string &item : list)
        result.append(QString::fromStdString(item));
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sites the client is given: the provider's bundle and the lab's, which
// are shaped like the provider's servers want them.
QMap<QString, QByteArray> clientSites()
{
    QMap<QString, QByteArray> sites;
    const QDir bundle(QStringLiteral(KELVORAN_BUNDLE_DIR));
    for (const QString &name : bundle.entryList({ "*.ovpn" }, QDir::Files))
        sites.insert("bundle " + name, readFile(bundle.filePath(name)));
    for (const QString protocol : { "udp", "tcp" })
        sites.insert("lab " + protocol, NetworkLab::openVpnSite(protocol).toUtf8());
    return sites;
}

class RouteToolOs : public NullOsAbstraction {
public:
    void addIpRouteArguments(QStringList &arguments) override
    {
        arguments << "--iproute"
                  << "/usr/sbin/ip";
    }
};

// The client's own command lines, with every option it has switched on.
QMap<QString, QStringList> clientCommandLines()
{
    QMap<QString, QStringList> lines;
    QTemporaryDir directory;
    for (const QString protocol : { "HTTP", "SOCKS5" }) {
        const QString file = directory.filePath(protocol + ".conf");
        {
            QSettings raw(file, QSettings::IniFormat);
            raw.beginGroup("preferences");
            raw.setValue("proxy-settings", "CUSTOM");
            raw.setValue("proxy-custom-protocol", protocol);
            raw.setValue("proxy-custom-address", "proxy.example.org");
            raw.setValue("proxy-custom-port", "3128");
            raw.setValue("mtu-type", "custom-mtu");
            raw.setValue("mtu-value", "1300");
        }
        BackendSettings settings(file);
        RouteToolOs os;
        for (const bool tlsAuth : { false, true }) {
            OpenVpnCommand command(&os, QFileInfo("/srv/config/site.ovpn"), 7505);
            command.prepare(settings, "/opt/kelvoran");
            command.enableRemoteQuery();
            command.enableUpDownNotification();
            command.enablePersistTun();
            command.setRemote(QHostAddress("198.51.100.7"));
            command.setRemote(QHostAddress("2001:db8::7"));
            command.setCipherOptions(tlsAuth ? BackendOpenVpnConfigCipher("AES-128-GCM", 1194, "",
                                         "", "ta.key", "obfuscate", "mask", 0)
                                             : BackendOpenVpnConfigCipher("AES-256-GCM", 1194,
                                                 "SHA512", "ta.key", "", "", "", 0));
            lines.insert(protocol + (tlsAuth ? " proxy, tls-auth, scramble" : " proxy, tls-crypt"),
                command.arguments());
        }
    }
    return lines;
}

// The directive names the client's sites and command lines use.
QSet<QString> usedDirectives()
{
    QSet<QString> names;
    for (const QByteArray &site : clientSites()) {
        for (const QByteArray &line : site.split('\n')) {
            const QByteArray word = line.simplified().split(' ').value(0);
            if (!word.isEmpty() && !word.startsWith('#') && !word.startsWith(';'))
                names.insert(QString::fromUtf8(word.startsWith("--") ? word.mid(2) : word));
        }
    }
    for (const QStringList &arguments : clientCommandLines()) {
        for (const QString &argument : arguments) {
            if (argument.startsWith("--"))
                names.insert(argument.mid(2));
        }
    }
    return names;
}

// Every option OpenVPN's manual describes, with the manual's section.
QMap<QString, QString> manualDirectives()
{
    QMap<QString, QString> names;
    for (const QByteArray &line :
        readFile(QStringLiteral(KELVORAN_FIXTURES_DIR "/openvpn-manual-directives.txt"))
            .split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && !line.startsWith('#'))
            names.insert(QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]));
    }
    return names;
}

// The manual's groups of options that shape only the client's own link, its
// keys, its log and its tunnel device.
const QStringList harmlessSections { "Log options", "Protocol options", "Client Options",
    "Data Channel Renegotiation", "TLS Mode Options", "Link Options",
    "Virtual Network Adapter (VPN interface)", "Advanced Expert Options" };

// What in those groups would still reach a program, a file, the management
// or what the client decides itself, or serves peers.
const QMap<QString, QString> refusedInHarmlessSections {
    { "echo", "management" },
    { "log", "written file" },
    { "log-append", "written file" },
    { "replay-persist", "written file" },
    { "syslog", "daemon behaviour" },
    { "askpass", "root-read file" },
    { "capath", "root-read file" },
    { "dev-node", "root-read file" },
    { "tls-crypt-v2-verify", "program" },
    { "auth-token", "credentials, which the client gives on the management" },
    { "auth-token-user", "credentials, which the client gives on the management" },
    { "static-challenge", "credentials, which the client gives on the management" },
    { "http-proxy-user-pass", "credentials, which the client gives on the management" },
    { "dh", "server" },
    { "mode", "server" },
    { "tls-server", "server" },
    { "x509-username-field", "server" },
    { "bind", "the client's own link" },
    { "bind-dev", "the client's own link" },
    { "local", "the client's own link" },
    { "lport", "the client's own link" },
    { "mark", "the client's own link" },
    { "client-nat", "addresses translated past the client's routes and guards" },
};

// What the client decides or does itself, and what means nothing on Linux,
// each as providers write it: left out of root OpenVPN's copy with a note,
// never refused. The Windows group holds the rest of the manual's Windows
// options.
const QMap<QString, QString> leftOutSamples {
    // Routes and the gateway.
    { "redirect-gateway", "redirect-gateway def1 bypass-dhcp" },
    { "redirect-private", "redirect-private local" },
    { "route", "route 203.0.113.0 255.255.255.0 vpn_gateway" },
    { "route-ipv6", "route-ipv6 2000::/3" },
    { "route-gateway", "route-gateway dhcp" },
    { "route-ipv6-gateway", "route-ipv6-gateway 2001:db8::1" },
    { "route-metric", "route-metric 512" },
    { "route-nopull", "route-nopull" },
    // Addresses and topology.
    { "ifconfig", "ifconfig 203.0.113.202 255.255.255.0" },
    { "ifconfig-ipv6", "ifconfig-ipv6 2001:db8::2/64 2001:db8::1" },
    { "ifconfig-noexec", "ifconfig-noexec" },
    { "lladdr", "lladdr 02:00:5e:00:53:01" },
    { "topology", "topology subnet" },
    // The script hooks, which root runs none of.
    { "up", "up /etc/openvpn/update-resolv-conf" },
    { "up-delay", "up-delay" },
    { "up-restart", "up-restart" },
    { "down", "down /etc/openvpn/update-resolv-conf" },
    { "down-pre", "down-pre" },
    { "route-up", "route-up /etc/openvpn/route-up.sh" },
    { "route-pre-down", "route-pre-down /etc/openvpn/route-down.sh" },
    { "ipchange", "ipchange /etc/openvpn/ipchange.sh" },
    { "setenv-safe", "setenv-safe PROVIDER example" },
    // Options marked for OpenVPN to skip.
    { "ignore-unknown-option", "ignore-unknown-option block-outside-dns register-dns" },
    // Windows.
    { "allow-nonadmin", "allow-nonadmin" },
    { "block-outside-dns", "block-outside-dns" },
    { "dhcp-release", "dhcp-release" },
    { "dhcp-renew", "dhcp-renew" },
    { "ip-win32", "ip-win32 dynamic 0 86400" },
    { "pause-exit", "pause-exit" },
    { "register-dns", "register-dns" },
    { "route-method", "route-method exe" },
    { "tap-sleep", "tap-sleep 5" },
    { "win-sys", "win-sys env" },
    { "windows-driver", "windows-driver wintun" },
};

// The Windows options that are refused: the site needs a certificate of the
// Windows store, or they run no connection.
const QStringList refusedWindowsOptions { "cryptoapicert", "service", "show-adapters", "show-net",
    "show-net-up", "show-valid-subnets" };

QStringList leftOutDirectives()
{
    QStringList names;
    const QMap<QString, QString> manual = manualDirectives();
    for (auto it = manual.cbegin(); it != manual.cend(); ++it) {
        if (leftOutSamples.contains(it.key())
            || (it.value() == "Windows-Specific Options"
                && !refusedWindowsOptions.contains(it.key())))
            names.append(it.key());
    }
    return names;
}

// Harmless options the manual describes in other groups: generic ones that
// change only OpenVPN's own work, the environment of scripts (none runs),
// and a certificate check that OpenVPN 2.6 still reads.
const QStringList harmlessElsewhere { "auth-nocache", "persist-key", "disable-dco", "disable-occ",
    "fast-io", "use-prediction-resistance", "compat-mode", "keying-material-exporter", "setenv",
    "ns-cert-type" };

QStringList harmlessDirectives()
{
    QStringList names;
    const QMap<QString, QString> manual = manualDirectives();
    const QStringList leftOut = leftOutDirectives();
    for (auto it = manual.cbegin(); it != manual.cend(); ++it) {
        if ((harmlessSections.contains(it.value()) && !refusedInHarmlessSections.contains(it.key())
                && !leftOut.contains(it.key()))
            || harmlessElsewhere.contains(it.key()))
            names.append(it.key());
    }
    return names;
}

// Each harmless option as a provider writes it, after the manual.
const QMap<QString, QString> samples {
    { "allow-compression", "allow-compression asym" },
    { "allow-pull-fqdn", "allow-pull-fqdn" },
    { "allow-recursive-routing", "allow-recursive-routing" },
    { "auth", "auth SHA256" },
    { "auth-nocache", "auth-nocache" },
    { "auth-retry", "auth-retry nointeract" },
    { "auth-user-pass", "auth-user-pass" },
    { "bcast-buffers", "bcast-buffers 256" },
    { "block-ipv6", "block-ipv6" },
    { "ca", "ca ca.crt" },
    { "cert", "cert client.crt" },
    { "cipher", "cipher AES-256-CBC" },
    { "client", "client" },
    { "comp-lzo", "comp-lzo no" },
    { "comp-noadapt", "comp-noadapt" },
    { "compat-mode", "compat-mode 2.4.0" },
    { "compress", "compress lz4-v2" },
    { "connect-retry", "connect-retry 5 300" },
    { "connect-retry-max", "connect-retry-max 10" },
    { "connect-timeout", "connect-timeout 20" },
    { "crl-verify", "crl-verify crl.pem" },
    { "data-ciphers", "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305" },
    { "data-ciphers-fallback", "data-ciphers-fallback AES-256-CBC" },
    { "dev", "dev tun" },
    { "dev-type", "dev-type tun" },
    { "dhcp-option", "dhcp-option DNS 203.0.113.201" },
    { "dns", "dns server 0 address 203.0.113.53" },
    { "disable-dco", "disable-dco" },
    { "disable-occ", "disable-occ" },
    { "ecdh-curve", "ecdh-curve secp384r1" },
    { "errors-to-stderr", "errors-to-stderr" },
    { "explicit-exit-notify", "explicit-exit-notify 2" },
    { "extra-certs", "extra-certs chain.pem" },
    { "fast-io", "fast-io" },
    { "float", "float" },
    { "force-tls-key-material-export", "force-tls-key-material-export" },
    { "fragment", "fragment 1300 mtu" },
    { "hand-window", "hand-window 60" },
    { "hash-size", "hash-size 256 256" },
    { "http-proxy", "http-proxy proxy.example 3128" },
    { "http-proxy-option", "http-proxy-option AGENT \"Mozilla/5.0 (X11)\"" },
    { "ifconfig-nowarn", "ifconfig-nowarn" },
    { "inactive", "inactive 3600 100000" },
    { "keepalive", "keepalive 10 60" },
    { "key", "key client.key" },
    { "key-direction", "key-direction 1" },
    { "keying-material-exporter", "keying-material-exporter EXPORTER-example 64" },
    { "link-mtu", "link-mtu 1500" },
    { "machine-readable-output", "machine-readable-output" },
    { "max-packet-size", "max-packet-size 1400" },
    { "mssfix", "mssfix 1450 mtu" },
    { "mtu-disc", "mtu-disc maybe" },
    { "mtu-test", "mtu-test" },
    { "mute", "mute 20" },
    { "mute-replay-warnings", "mute-replay-warnings" },
    { "nobind", "nobind" },
    { "ns-cert-type", "ns-cert-type server" },
    { "passtos", "passtos" },
    { "peer-fingerprint", "peer-fingerprint AB:CD:EF:01" },
    { "persist-key", "persist-key" },
    { "persist-local-ip", "persist-local-ip" },
    { "persist-remote-ip", "persist-remote-ip" },
    { "persist-tun", "persist-tun" },
    { "ping", "ping 10" },
    { "ping-exit", "ping-exit 120" },
    { "ping-restart", "ping-restart 60" },
    { "ping-timer-rem", "ping-timer-rem" },
    { "pkcs12", "pkcs12 client.p12" },
    { "port", "port 1194" },
    { "proto", "proto udp" },
    { "proto-force", "proto-force udp" },
    { "pull", "pull" },
    { "pull-filter", "pull-filter ignore \"route-ipv6\"" },
    { "push-peer-info", "push-peer-info" },
    { "rcvbuf", "rcvbuf 393216" },
    { "remote", "remote vpn.example 1194 udp" },
    { "remote-cert-eku", "remote-cert-eku \"TLS Web Server Authentication\"" },
    { "remote-cert-ku", "remote-cert-ku a0 88" },
    { "remote-cert-tls", "remote-cert-tls server" },
    { "remote-random", "remote-random" },
    { "remote-random-hostname", "remote-random-hostname" },
    { "reneg-bytes", "reneg-bytes 0" },
    { "reneg-pkts", "reneg-pkts 0" },
    { "reneg-sec", "reneg-sec 3600 3000" },
    { "replay-window", "replay-window 64 15" },
    { "resolv-retry", "resolv-retry infinite" },
    { "route-delay", "route-delay 2" },
    { "route-noexec", "route-noexec" },
    { "rport", "rport 1194" },
    { "secret", "secret static.key 1" },
    { "server-poll-timeout", "server-poll-timeout 4" },
    { "session-timeout", "session-timeout 86400" },
    { "setenv", "setenv UV_CLIENT_VERSION 1.0" },
    { "shaper", "shaper 1000000" },
    { "single-session", "single-session" },
    { "sndbuf", "sndbuf 393216" },
    { "socket-flags", "socket-flags TCP_NODELAY" },
    { "socks-proxy", "socks-proxy 127.0.0.1 1080" },
    { "suppress-timestamps", "suppress-timestamps" },
    { "tcp-nodelay", "tcp-nodelay" },
    { "tcp-queue-limit", "tcp-queue-limit 64" },
    { "tls-auth", "tls-auth ta.key 1" },
    { "tls-cert-profile", "tls-cert-profile preferred" },
    { "tls-cipher", "tls-cipher TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384" },
    { "tls-ciphersuites", "tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256" },
    { "tls-client", "tls-client" },
    { "tls-crypt", "tls-crypt tc.key" },
    { "tls-crypt-v2", "tls-crypt-v2 client-v2.key" },
    { "tls-exit", "tls-exit" },
    { "tls-groups", "tls-groups X25519:secp256r1" },
    { "tls-timeout", "tls-timeout 2" },
    { "tls-version-max", "tls-version-max 1.3" },
    { "tls-version-min", "tls-version-min 1.2 or-highest" },
    { "tran-window", "tran-window 3600" },
    { "tun-max-mtu", "tun-max-mtu 1600" },
    { "tun-mtu", "tun-mtu 1500" },
    { "tun-mtu-extra", "tun-mtu-extra 32" },
    { "txqueuelen", "txqueuelen 1000" },
    { "use-prediction-resistance", "use-prediction-resistance" },
    { "verb", "verb 3" },
    { "verify-hash", "verify-hash AB:CD:EF SHA256" },
    { "verify-x509-name", "verify-x509-name \"C=US, CN=server\" subject" },
    { "x509-track", "x509-track CN" },
};

const QStringList head { "--cd", "/home/user/config", "--config", "site.ovpn" };

// The site's servers and proxy in every form the check lets through, lines
// that only look like them, and a line the client always leaves out.
const QByteArray siteWithRemotes = "client\nremote berlin-1.example 1194\n# remote in a comment\n"
                                   "--remote berlin-2.example 443 tcp-client\n"
                                   "remote-cert-tls server\nremote-random\n<ca>\n"
                                   "remote 192.0.2.66\nremote-random\n</ca>\n"
                                   " remote 192.0.2.67 # a note\nhttp-proxy proxy.example 3128\n"
                                   "redirect-gateway def1\nhttp-proxy-option AGENT kelvoran\n"
                                   "verb 3\n";

template<typename Result> QString refusalOf(const std::variant<Result, LauncherRefusal> &result)
{
    const auto *refusal = std::get_if<LauncherRefusal>(&result);
    return refusal
        ? QString::number(int(refusal->exit)) + " " + QString::fromStdString(refusal->message)
        : QString();
}

} // namespace

// The launcher's decisions as plain functions; tst_launcher runs the program,
// tst_launcherattacks runs it with what an attacker leaves.
class TestLauncherChecks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(clientSites().size() >= 4);
        QVERIFY(manualDirectives().size() > 250);
    }

    // Whatever the client's own sites and command lines hold goes through.
    void acceptsWhatTheClientUses_data()
    {
        QTest::addColumn<QByteArray>("site"); // empty: a command line
        QTest::addColumn<QStringList>("arguments");

        const QMap<QString, QByteArray> sites = clientSites();
        for (auto it = sites.cbegin(); it != sites.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.value() << QStringList();
        const QMap<QString, QStringList> lines = clientCommandLines();
        for (auto it = lines.cbegin(); it != lines.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << QByteArray() << it.value();
    }

    void acceptsWhatTheClientUses()
    {
        QFETCH(QByteArray, site);
        QFETCH(QStringList, arguments);

        if (!site.isEmpty()) {
            QCOMPARE(refusalOf(checkConfiguration(site.toStdString())), QString());
            return;
        }
        const auto result = rewriteArguments(toStd(arguments), true);
        QCOMPARE(refusalOf(result), QString());
        // The directory and the key files are the launcher's to read.
        const LaunchArguments &launch = std::get<LaunchArguments>(result);
        QVERIFY(!fromStd(launch.arguments).contains("--cd"));
        QVERIFY(!fromStd(launch.arguments).contains("--iproute"));
        QCOMPARE(launch.files.size(), size_t(1));
        QCOMPARE(launch.files[0].name, std::string("ta.key"));
    }

    // Each option of the manual's harmless groups passes as providers write
    // it, in the site and on the command line; a file only by a plain name
    // or inline, and once.
    void acceptsTheManualsHarmlessDirectives_data()
    {
        QTest::addColumn<QString>("name");

        for (const QString &name : harmlessDirectives())
            QTest::newRow(qPrintable(name)) << name;
    }

    void acceptsTheManualsHarmlessDirectives()
    {
        QFETCH(QString, name);

        QVERIFY2(samples.contains(name), "no sample of a harmless directive");
        const QString line = samples.value(name);
        QCOMPARE(
            refusalOf(checkConfiguration(("client\n" + line + "\n").toStdString())), QString());
        // The same words as the client would pass them.
        QStringList values;
        QRegularExpressionMatchIterator words
            = QRegularExpression("\"([^\"]*)\"|(\\S+)").globalMatch(line.section(' ', 1));
        while (words.hasNext()) {
            const QRegularExpressionMatch word = words.next();
            values.append(word.captured(1) + word.captured(2));
        }
        QCOMPARE(refusalOf(rewriteArguments(toStd(head + QStringList { "--" + name } + values))),
            QString());
        if (line.endsWith(".key") || line.endsWith(".crt") || line.endsWith(".p12")
            || line.endsWith(".pem")) {
            QCOMPARE(refusalOf(checkConfiguration(
                         ("<" + name + ">\nx\n</" + name + ">\n").toStdString())),
                QString());
            QCOMPARE(refusalOf(checkConfiguration(
                         ("client\n" + line + "\n" + line + "\n").toStdString())),
                "68 configuration line 3: " + name + ": a file of this kind is given twice");
        }
    }

    // Each option of OpenVPN's manual that no site and no command line of the
    // client uses, and that the client neither takes nor leaves out, refuses
    // the site by name, saying why where the launcher knows it, in the file
    // and as an inline block; the command line takes none of them.
    void refusesEveryOtherDirectiveOfTheManual_data()
    {
        QTest::addColumn<QString>("name");

        const QSet<QString> used = usedDirectives();
        QVERIFY(used.contains("remote") && used.contains("management"));
        const QStringList taken = harmlessDirectives() + leftOutDirectives();
        for (const QString &name : manualDirectives().keys()) {
            if (!used.contains(name) && !taken.contains(name))
                QTest::newRow(qPrintable(name)) << name;
        }
    }

    void refusesEveryOtherDirectiveOfTheManual()
    {
        QFETCH(QString, name);

        const QRegularExpression refused(
            "^68 configuration line 2: " + name + ": not (an allowed directive|allowed: .+)$");
        for (const QString &line : { name + " x", "--" + name }) {
            const QString result
                = refusalOf(checkConfiguration(("client\n" + line + "\n").toStdString()));
            QVERIFY2(refused.match(result).hasMatch(), qPrintable(result));
        }
        const QString block = refusalOf(
            checkConfiguration(("client\n<" + name + ">\nx\n</" + name + ">\n").toStdString()));
        QVERIFY2(block == "68 configuration line 2: " + name + ": not an allowed directive"
                || block == "68 configuration line 2: <" + name + ">: not an allowed inline block",
            qPrintable(block));
        QCOMPARE(refusalOf(rewriteArguments(toStd(head + QStringList { "--" + name, "x" }), true)),
            "66 --" + name + ": not an allowed option");
    }

    // What the client decides or does itself, and what means nothing on
    // Linux, stays out of root OpenVPN's copy with one note naming the line
    // and why, and the rest of the site goes on; a named tun device leaves
    // its name out. The client's command line never gives them.
    void leavesOutWhatTheClientDecides_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("kept"); // what the copy keeps in its place
        QTest::addColumn<QString>("onCommandLine"); // the refusal there

        const QString notAllowed = "not an allowed option";
        for (const QString &name : leftOutDirectives()) {
            QVERIFY2(leftOutSamples.contains(name), qPrintable("no sample of " + name));
            QTest::newRow(qPrintable(name))
                << leftOutSamples.value(name) << QByteArray() << notAllowed;
        }
        QTest::newRow("max-routes") << "max-routes 1000" << QByteArray() << notAllowed;
        QTest::newRow("setenv opt")
            << "setenv opt block-outside-dns" << QByteArray() << "value not allowed: opt";
        QTest::newRow("setenv opt with a plugin")
            << "setenv opt plugin x.so" << QByteArray() << "takes 1 to 2 values";
        QTest::newRow("script-security 2")
            << "script-security 2" << QByteArray() << "value not allowed: 2";
        QTest::newRow("script-security 3")
            << "script-security 3" << QByteArray() << "value not allowed: 3";
        QTest::newRow("a named tun device")
            << "dev tun0" << QByteArray("dev tun\n") << "value not allowed: tun0";
        QTest::newRow("a tun device named by the provider")
            << "dev tun-provider" << QByteArray("dev tun\n") << "value not allowed: tun-provider";
    }

    void leavesOutWhatTheClientDecides()
    {
        QFETCH(QString, line);
        QFETCH(QByteArray, kept);
        QFETCH(QString, onCommandLine);

        const auto checked = checkConfiguration(("client\n" + line + "\nverb 3\n").toStdString());
        QCOMPARE(refusalOf(checked), QString());
        const CheckedConfiguration &configuration = std::get<CheckedConfiguration>(checked);
        const auto sealed = writeSealedConfiguration(configuration.lines, {},
            [](const NamedFile &) { return std::variant<std::string, LauncherRefusal>(""); });
        QCOMPARE(refusalOf(sealed), QString());
        QCOMPARE(QByteArray::fromStdString(std::get<std::string>(sealed)),
            "client\n" + kept + "verb 3\n");
        QCOMPARE(configuration.leftOut.size(), size_t(1));
        const QString note = QString::fromStdString(configuration.leftOut[0].note());
        const QString start = "configuration line 2: " + line + ": left out: ";
        QVERIFY2(note.startsWith(start) && note.size() > start.size() + 10, qPrintable(note));
        const QStringList words = line.split(' ');
        QCOMPARE(refusalOf(rewriteArguments(
                     toStd(head + QStringList { "--" + words[0] } + words.mid(1)))),
            "66 --" + words[0] + ": " + onCommandLine);
    }

    // The forms of dhcp-option the manual gives, each with its value checked:
    // what passes reaches the client's DNS handler, which runs as root.
    void checksTheFormsOfDhcpOption_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("refusal"); // empty: taken

        for (const char *taken :
            { "DNS 203.0.113.201", "DNS 2001:db8::53", "DNS6 2001:db8::53", "DOMAIN corp.example",
                "DOMAIN-SEARCH lab.example", "ADAPTER_DOMAIN_SUFFIX corp.example",
                "WINS 203.0.113.202", "NBDD 203.0.113.203", "NTP 203.0.113.204", "NBT 2",
                "NBS scope-1", "DISABLE-NBT", "PROXY_HTTP proxy.example 3128" })
            QTest::newRow(taken) << QByteArray(taken) << QString();
        const auto refused = [](const char *values, const QString &why) {
            QTest::newRow(values) << QByteArray(values) << why;
        };
        refused("DNS vpn.example", "value not allowed: vpn.example");
        refused("DNS 203.0.113.201:53", "value not allowed: 203.0.113.201:53");
        refused("DNS 010.8.0.1", "value not allowed: 010.8.0.1");
        refused("DNS \"203.0.113.201 203.0.113.202\"",
            "value not allowed: 203.0.113.201 203.0.113.202");
        refused("DNS 203.0.113.201 203.0.113.202", "takes 2 values");
        refused("DNS", "takes 2 values");
        refused("DOMAIN a;b", "value not allowed: a;b");
        refused("NBT 3", "value not allowed: 3");
        refused("DISABLE-NBT x", "takes 1 value");
        refused("PROXY_HTTP proxy.example", "takes 3 values");
        refused("dns 203.0.113.201", "value not allowed: dns");
    }

    void checksTheFormsOfDhcpOption()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, refusal);

        const auto checked
            = checkConfiguration(("client\ndhcp-option " + values + "\n").toStdString());
        QCOMPARE(refusalOf(checked),
            refusal.isEmpty() ? QString() : "68 configuration line 2: dhcp-option: " + refusal);
        if (refusal.isEmpty())
            QCOMPARE(std::get<CheckedConfiguration>(checked).lines.size(), size_t(2));
    }

    // The forms of dns the manual gives, each value checked: its name servers
    // and domains reach the client's DNS handler as dhcp-option's do; how
    // the servers are asked is the client's to decide.
    void checksTheFormsOfDns_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("fate"); // "taken", "left out" or the refusal

        const QByteArray eight = "203.0.113.1 203.0.113.2 203.0.113.3 203.0.113.4 203.0.113.5 "
                                 "203.0.113.6 203.0.113.7 203.0.113.8";
        // As many as the 16 words OpenVPN reads of a line hold.
        QByteArray fourteen;
        for (int i = 1; i <= 14; ++i)
            fourteen += " d" + QByteArray::number(i) + ".example";
        const auto row = [](const QByteArray &values, const QString &fate) {
            QTest::newRow(values.constData()) << values << fate;
        };
        row("server 0 address 203.0.113.53", "taken");
        row("server 1 address 203.0.113.53 2001:db8::53", "taken");
        row("server -128 address 203.0.113.53:53 [2001:db8::53]:53", "taken");
        row("server 127 address " + eight, "taken");
        row("search-domains corp.example lab.example", "taken");
        row("search-domains" + fourteen, "taken");
        row("search-domains" + fourteen + " d15.example",
            "more than the 16 words OpenVPN reads of a line");
        row("server 1 address 203.0.113.53:853", "left out");
        row("server 1 address 203.0.113.53 [2001:db8::53]:5353", "left out");
        row("server 1 resolve-domains corp.example", "left out");
        row("server 1 dnssec yes", "left out");
        row("server 1 transport DoT", "left out");
        row("server 1 sni dns.example", "left out");
        row("server 1 address dns.example", "value not allowed: dns.example");
        row("server 1 address 010.8.0.1", "value not allowed: 010.8.0.1");
        row("server 1 address [2001:db8::53]", "value not allowed: [2001:db8::53]");
        row("server 1 address 2001:db8::53]:53", "value not allowed: 2001:db8::53]:53");
        row("server 1 address 2001:db8::53:65535", "value not allowed: 2001:db8::53:65535");
        row("server 1 address 203.0.113.53:0", "value not allowed: 203.0.113.53:0");
        row("server 1 address 203.0.113.53:65536", "value not allowed: 203.0.113.53:65536");
        row("server 1 address 203.0.113.53:853 dns.example", "value not allowed: dns.example");
        row("server 1 address \"203.0.113.53 203.0.113.54\"",
            "value not allowed: 203.0.113.53 203.0.113.54");
        row("server 1 address " + eight + " 203.0.113.9", "takes 4 to 11 values");
        row("server 1 address", "takes 4 to 11 values");
        row("server 128 address 203.0.113.53", "value not allowed: 128");
        row("server -129 address 203.0.113.53", "value not allowed: -129");
        row("server --1 address 203.0.113.53", "value not allowed: --1");
        row("server 1 exclude-domains corp.example", "value not allowed: exclude-domains");
        row("search-domains", "takes 2 to 15 values");
        row("search-domains a;b", "value not allowed: a;b");
        row("DNS 203.0.113.53", "value not allowed: DNS");
    }

    void checksTheFormsOfDns()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, fate);

        const auto checked = checkConfiguration(("client\ndns " + values + "\n").toStdString());
        if (fate != "taken" && fate != "left out") {
            QCOMPARE(refusalOf(checked), "68 configuration line 2: dns: " + fate);
            return;
        }
        QCOMPARE(refusalOf(checked), QString());
        const CheckedConfiguration &configuration = std::get<CheckedConfiguration>(checked);
        QCOMPARE(configuration.lines.size(), size_t(fate == "taken" ? 2 : 1));
        QCOMPARE(configuration.leftOut.size(), size_t(fate == "taken" ? 0 : 1));
        if (fate == "left out")
            QCOMPARE(QString::fromStdString(configuration.leftOut[0].note()),
                "configuration line 2: dns " + values
                    + ": left out: the client sends every name to the name servers it sets, in "
                      "plain DNS on port 53");
    }

    // The options of the manual that load code, run a program, write a file or
    // read one named by the user, in the forms an allowed directive could
    // carry them.
    void refusesWhatReachesCodeProgramsAndFiles_data()
    {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("a plugin")
            << QByteArray("client\nplugin /home/user/x.so\n")
            << "configuration line 2: plugin: not allowed: root OpenVPN would load the code";
        QTest::newRow("a program for the name servers")
            << QByteArray("client\ndns-updown /etc/openvpn/dns-updown\n")
            << "configuration line 2: dns-updown: not allowed: root OpenVPN would load the code";
        QTest::newRow("a program with two dashes")
            << QByteArray("--tls-verify /bin/sh\n")
            << "configuration line 1: tls-verify: not allowed: root OpenVPN would load the code";
        QTest::newRow("quoted")
            << QByteArray("\"iproute\" /bin/sh\n")
            << "configuration line 1: iproute: not allowed: root OpenVPN would load the code";
        QTest::newRow("after a byte-order mark")
            << QByteArray("\xEF\xBB\xBFlog /etc/shadow\n")
            << "configuration line 1: log: not allowed: root OpenVPN would write the file";
        QTest::newRow("in a connection block")
            << QByteArray("client\n<connection>\nremote 192.0.2.1\n</connection>\n")
            << "configuration line 2: connection: not an allowed directive";
        QTest::newRow("a password file") << QByteArray("auth-user-pass /root/pass\n")
                                         << "configuration line 1: auth-user-pass: takes 0 values";
        QTest::newRow("an inline password")
            << QByteArray("<auth-user-pass>\nuser\n</auth-user-pass>\n")
            << "configuration line 1: <auth-user-pass>: not an allowed inline block";
        QTest::newRow("a proxy password file")
            << QByteArray("http-proxy 192.0.2.3 8080 /etc/shadow basic\n")
            << "configuration line 1: http-proxy: takes 2 values";
        QTest::newRow("script-security beyond its levels") << QByteArray(
            "script-security 4\n") << "configuration line 1: script-security: value not allowed: 4";
        QTest::newRow("a management socket file")
            << QByteArray("management /root/socket unix\n")
            << "configuration line 1: management: only the client's command line may give it";
        QTest::newRow("a certificate elsewhere")
            << QByteArray("ca ca.crt\nca /etc/ssl/private/x.pem\n")
            << "configuration line 2: ca: value not allowed: /etc/ssl/private/x.pem";
        QTest::newRow("a key one level up")
            << QByteArray("tls-crypt \"../x.key\"\n")
            << "configuration line 1: tls-crypt: value not allowed: ../x.key";
        QTest::newRow("an inline file without its block") << QByteArray(
            "ca [inline]\n") << "configuration line 1: ca: an inline file must be a block";
        QTest::newRow("another device") << QByteArray(
            "dev tap\n") << "configuration line 1: dev: not allowed: a device that is not tun";
        QTest::newRow("another kind of device")
            << QByteArray("dev-type tap\n")
            << "configuration line 1: dev-type: not allowed: a device that is not tun";
        QTest::newRow("a null device") << QByteArray(
            "dev null\n") << "configuration line 1: dev: not allowed: a device that is not tun";
        QTest::newRow("in capitals")
            << QByteArray("Client\n") << "configuration line 1: Client: not an allowed directive";
        QTest::newRow("an unclosed block") << QByteArray("<ca>\nup /bin/sh\n")
                                           << "configuration line 1: <ca>: block is not closed";
        QTest::newRow("a stray backslash")
            << QByteArray("remote \\x\n") << "configuration line 1: (line): a stray backslash";
        QTest::newRow("an unclosed quote")
            << QByteArray("remote \"x\n") << "configuration line 1: (line): an unclosed quote";
        // OpenVPN would read the rest of such a line as a line of its own.
        QTest::newRow("a line longer than OpenVPN reads")
            << QByteArray("verify-x509-name " + QByteArray(237, 'a') + "up /bin/sh\n")
            << "configuration line 1: (line): longer";
        // OpenVPN ends a block at the first line starting with its closing tag
        // and reads on from the next line.
        QTest::newRow("after a block closed with trailing text")
            << QByteArray("<ca>\n x\n</ca> plugin x.so\nplugin x.so\n")
            << "configuration line 4: plugin: not allowed";
        QTest::newRow("comments, an escaped blank and inline keys") << QByteArray(
            "# up /bin/sh\n ;up /bin/sh\nverify-x509-name a\\ b\nverb 3 # up\n"
            "<ca>\nup /bin/sh\n</ca>\n<tls-auth>\nx\n</tls-auth>\n") << "";
        QTest::newRow("a block that holds a tag")
            << QByteArray("<ca>\nx </ca>\n</ca>\n")
            << "configuration line 1: <ca>: not a text certificate or key";
        QTest::newRow("a certificate inline and by name")
            << QByteArray("<cert>\nx\n</cert>\ncert client.crt\n")
            << "configuration line 4: cert: a file of this kind is given twice";
        QTest::newRow("the longest line OpenVPN reads whole")
            << QByteArray("verify-x509-name " + QByteArray(237, 'a') + "\n") << "";
        // OpenVPN reads 16 words of a line and drops the rest unsaid: a line
        // of more is refused, even one that would be left out. Words are
        // counted as OpenVPN splits them.
        QByteArray fifteenWords;
        for (int i = 1; i <= 15; ++i)
            fifteenWords += " w" + QByteArray::number(i);
        QTest::newRow("a line of more words than OpenVPN reads")
            << QByteArray("client\nredirect-gateway" + fifteenWords + " w16\n")
            << "configuration line 2: redirect-gateway: more than the 16 words OpenVPN reads of a "
               "line";
        QTest::newRow("sixteen words, one quoted with blanks, and a comment")
            << QByteArray("redirect-gateway \"a b\"" + fifteenWords.mid(3) + " # w16 w17\n") << "";
    }

    void refusesWhatReachesCodeProgramsAndFiles()
    {
        QFETCH(QByteArray, site);
        QFETCH(QString, refusal);

        const QString result = refusalOf(checkConfiguration(site.toStdString()));
        if (refusal.isEmpty())
            QCOMPARE(result, QString());
        else
            QVERIFY2(result.startsWith("68 " + refusal), qPrintable(result));
    }

    // The files a site names become inline blocks of what the user's read
    // gave, and nothing in them can end a block early or add a directive.
    void inlinesTheNamedFiles_data()
    {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QStringList>("arguments"); // after the head
        QTest::addColumn<QByteArray>("content"); // of every file
        QTest::addColumn<QByteArray>("sealed"); // empty when refused
        QTest::addColumn<QString>("refusal");

        const QByteArray pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
        QTest::newRow("the site's and the command line's files")
            << QByteArray("client\nca ca.crt\nverb 3\n")
            << QStringList { "--tls-auth", "ta.key", "1" } << pem
            << "client\n<ca>\n" + pem + "</ca>\nverb 3\n<tls-auth>\n" + pem
                + "</tls-auth>\nkey-direction 1\n"
            << "";
        QTest::newRow("a last line without its line feed")
            << QByteArray("tls-crypt ta.key\n") << QStringList() << QByteArray("key")
            << QByteArray("<tls-crypt>\nkey\n</tls-crypt>\n") << "";
        QTest::newRow("a PKCS#12 file in base64")
            << QByteArray("pkcs12 client.p12\n") << QStringList()
            << QByteArray("\x30\x82\x01\x00\xff", 5)
            << QByteArray("<pkcs12>\nMIIBAP8=\n</pkcs12>\n") << "";
        QTest::newRow("inline blocks and words written anew")
            << QByteArray("<cert>\r\nA\r\n  </cert> trailing\r\n--verify-x509-name 'C=US, "
                          "CN=a \"b\\c' name # comment\r\n\tpull ;pull\r\n")
            << QStringList() << QByteArray()
            << QByteArray("<cert>\nA\r\n</cert>\nverify-x509-name \"C=US, CN=a \\\"b\\\\c\" "
                          "name\npull\n")
            << "";
        QTest::newRow("the site's tls-crypt gives way to the command line's")
            << QByteArray("<tls-crypt>\nold\n</tls-crypt>\n")
            << QStringList { "--tls-crypt", "ta.key" } << pem
            << "<tls-crypt>\n" + pem + "</tls-crypt>\n"
            << "";
        // OpenVPN takes one key for the control channel.
        QTest::newRow("the site's tls-auth gives way to the command line's tls-crypt")
            << QByteArray("tls-auth site.key 1\nverb 3\n")
            << QStringList { "--tls-crypt", "ta.key" } << pem
            << "verb 3\n<tls-crypt>\n" + pem + "</tls-crypt>\n"
            << "";
        QTest::newRow("a file that closes its block")
            << QByteArray("client\nca ca.crt\n") << QStringList()
            << QByteArray("x\n</ca>\nup /bin/sh\n") << QByteArray()
            << "configuration line 2: ca: ca.crt: not a text certificate or key";
        QTest::newRow("a command-line file that opens a block")
            << QByteArray("client\n") << QStringList { "--tls-crypt", "ta.key" }
            << QByteArray("<plugin>\n") << QByteArray()
            << "--tls-crypt: tls-crypt: ta.key: not a text certificate or key";
        QTest::newRow("a line longer than OpenVPN reads")
            << QByteArray("ca ca.crt\n") << QStringList() << QByteArray(300, 'A') << QByteArray()
            << "configuration line 1: ca: ca.crt: not a text certificate or key";
        QTest::newRow("binary")
            << QByteArray("ca ca.crt\n") << QStringList() << QByteArray("a\0b", 3) << QByteArray()
            << "configuration line 1: ca: ca.crt: not a text certificate or key";
        QTest::newRow("too large")
            << QByteArray("ca ca.crt\n") << QStringList() << QByteArray(70000, '\n') << QByteArray()
            << "configuration line 1: ca: ca.crt: larger than 64 KiB";
        QTest::newRow("a file the reader refuses")
            << QByteArray("ca user.crt\n") << QStringList() << QByteArray("refuse") << QByteArray()
            << "configuration line 1: ca: user.crt: Permission denied";
    }

    void inlinesTheNamedFiles()
    {
        QFETCH(QByteArray, site);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, sealed);
        QFETCH(QString, refusal);

        const auto checked = checkConfiguration(site.toStdString());
        QCOMPARE(refusalOf(checked), QString());
        const auto launch = rewriteArguments(toStd(head + arguments));
        QCOMPARE(refusalOf(launch), QString());
        // As the launcher does before it inlines the files.
        CheckedConfiguration configuration = std::get<CheckedConfiguration>(checked);
        leaveOutWhatTheClientGives(configuration, std::get<LaunchArguments>(launch));
        const auto result
            = writeSealedConfiguration(configuration.lines, std::get<LaunchArguments>(launch).files,
                [&content](const NamedFile &file) -> std::variant<std::string, LauncherRefusal> {
                    if (content == "refuse")
                        return LauncherRefusal { LauncherExit::RefusedFile,
                            file.where + ": " + file.directive + ": " + file.name
                                + ": Permission denied" };
                    return content.toStdString();
                });
        const auto *refused = std::get_if<LauncherRefusal>(&result);
        if (refusal.isEmpty()) {
            QVERIFY2(!refused, refused ? refused->message.c_str() : "");
            QCOMPARE(QByteArray::fromStdString(std::get<std::string>(result)), sealed);
            return;
        }
        QVERIFY(refused);
        QCOMPARE(refused->exit, LauncherExit::RefusedFile);
        QCOMPARE(QString::fromStdString(refused->message), refusal);
    }

    // OpenVPN would read what follows a line feed or a carriage return in a
    // word as a line of its own, quoted or not, and would lose what follows
    // a NUL: the writer refuses such a word itself, wherever it stands.
    void writerRefusesAWordThatIsNotOneLine_data()
    {
        QTest::addColumn<QByteArray>("directive");
        QTest::addColumn<QByteArrayList>("values");
        QTest::addColumn<QString>("shown"); // the directive in the refusal

        QTest::newRow("a line feed in a value")
            << QByteArray("verify-x509-name") << QByteArrayList { "a\nup /bin/sh" }
            << "verify-x509-name";
        QTest::newRow("a carriage return in a value")
            << QByteArray("verify-x509-name") << QByteArrayList { "a\rb", "name" }
            << "verify-x509-name";
        QTest::newRow("a NUL in a value")
            << QByteArray("setenv") << QByteArrayList { "UV_X", QByteArray("a\0b", 3) } << "setenv";
        QTest::newRow("a line feed in the directive")
            << QByteArray("verb 3\nup") << QByteArrayList { "/bin/sh" } << "verb 3?up";
    }

    void writerRefusesAWordThatIsNotOneLine()
    {
        QFETCH(QByteArray, directive);
        QFETCH(QByteArrayList, values);
        QFETCH(QString, shown);

        std::vector<std::string> words;
        for (const QByteArray &value : values)
            words.push_back(value.toStdString());
        const std::vector<ConfigurationLine> lines { { "client", {}, {}, 1 },
            { directive.toStdString(), words, {}, 3 } };
        const auto result = writeSealedConfiguration(lines, {},
            [](const NamedFile &) { return std::variant<std::string, LauncherRefusal>(""); });
        QCOMPARE(refusalOf(result),
            "68 configuration line 3: " + shown
                + ": a word holding a line feed, a carriage return or a NUL");
    }

    // With the client's own --remote, OpenVPN is to try that server only: the
    // site's servers must not reach its list. With the client's own proxy,
    // the site's must not stand beside it. Each line left out is noted, in
    // the site's order; without them the copy keeps the site's.
    void leavesOutWhatTheClientGivesItself_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the head
        QTest::addColumn<QByteArray>("sealed");
        QTest::addColumn<QStringList>("notes");

        const QByteArray remotes = "remote berlin-1.example 1194\n"
                                   "remote berlin-2.example 443 tcp-client\n"
                                   "remote-cert-tls server\nremote-random\n";
        const QByteArray ca = "<ca>\nremote 192.0.2.66\nremote-random\n</ca>\n";
        const QByteArray proxy
            = "http-proxy proxy.example 3128\nhttp-proxy-option AGENT kelvoran\n";
        const QString server = ": left out: the client gives the server itself";
        const QStringList remoteNotes { "configuration line 2: remote berlin-1.example 1194"
                + server,
            "configuration line 4: remote berlin-2.example 443 tcp-client" + server,
            "configuration line 6: remote-random" + server,
            "configuration line 11: remote 192.0.2.67" + server };
        const QString ownProxy = ": left out: the client gives its own proxy";
        const QStringList proxyNotes { "configuration line 12: http-proxy proxy.example 3128"
                + ownProxy,
            "configuration line 14: http-proxy-option AGENT kelvoran" + ownProxy };
        const QString routes = "configuration line 13: redirect-gateway def1: left out: the client "
                               "sets routes itself";

        QTest::newRow("the client's own remote")
            << QStringList { "--remote", "198.51.100.7", "1194", "udp" }
            << "client\nremote-cert-tls server\n" + ca + proxy + "verb 3\n"
            << remoteNotes + QStringList { routes };
        QTest::newRow("the client's own remote among other options")
            << QStringList { "--tls-version-min", "1.3", "--remote", "198.51.100.7", "--verb", "3" }
            << "client\nremote-cert-tls server\n" + ca + proxy + "verb 3\n"
            << remoteNotes + QStringList { routes };
        QTest::newRow("no remote of the client's")
            << QStringList { "--tls-version-min", "1.3" }
            << "client\n" + remotes + ca + "remote 192.0.2.67\n" + proxy + "verb 3\n"
            << QStringList { routes };
        QTest::newRow("only remote-random on the command line")
            << QStringList { "--remote-random" }
            << "client\n" + remotes + ca + "remote 192.0.2.67\n" + proxy + "verb 3\n"
            << QStringList { routes };
        QTest::newRow("the client's own SOCKS proxy")
            << QStringList { "--socks-proxy", "127.0.0.1", "1080" }
            << "client\n" + remotes + ca + "remote 192.0.2.67\nverb 3\n"
            << QStringList { proxyNotes[0], routes, proxyNotes[1] };
        QTest::newRow("the client's own file of a kind")
            << QStringList { "--ca", "ca.crt" }
            << "client\n" + remotes + "remote 192.0.2.67\n" + proxy + "verb 3\n"
            << QStringList { "configuration line 7: ca [inline]: left out: the client gives its "
                             "own file of this kind",
                   routes };
        QTest::newRow("the client's own remote and HTTP proxy")
            << QStringList { "--http-proxy", "192.0.2.3", "8080", "--remote", "198.51.100.7" }
            << "client\nremote-cert-tls server\n" + ca + "verb 3\n"
            << remoteNotes + QStringList { proxyNotes[0], routes, proxyNotes[1] };
    }

    void leavesOutWhatTheClientGivesItself()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, sealed);
        QFETCH(QStringList, notes);

        const auto checked = checkConfiguration(siteWithRemotes.toStdString());
        QCOMPARE(refusalOf(checked), QString());
        const auto rewritten = rewriteArguments(toStd(head + arguments));
        QCOMPARE(refusalOf(rewritten), QString());
        // As the launcher does before it inlines the files.
        CheckedConfiguration configuration = std::get<CheckedConfiguration>(checked);
        leaveOutWhatTheClientGives(configuration, std::get<LaunchArguments>(rewritten));
        const auto result = writeSealedConfiguration(configuration.lines, {},
            [](const NamedFile &) { return std::variant<std::string, LauncherRefusal>(""); });
        QCOMPARE(refusalOf(result), QString());
        QCOMPARE(QByteArray::fromStdString(std::get<std::string>(result)), sealed);
        QStringList written;
        for (const LeftOutLine &line : configuration.leftOut)
            written << QString::fromStdString(line.note());
        QCOMPARE(written, notes);
    }

    void rewritesTheDriversArguments_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("passed"); // empty when refused
        QTest::addColumn<QString>("refusal");

        const QStringList driver { "--management", "127.0.0.1", "7505", "--management-client",
            "--management-hold", "--management-query-passwords", "--auth-retry", "interact",
            "--script-security", "1", "--route-noexec" };
        const QStringList config { "--config", "site.ovpn" };
        QTest::newRow("default list with cipher options") << head + driver
                + QStringList { "--iproute", "/usr/sbin/ip", "--ncp-disable", "--cipher",
                      "AES-256-GCM", "--auth", "SHA512", "--tls-crypt", "ta.key",
                      "--tls-version-min", "1.3" }
                                                          << config + driver
                + QStringList { "--cipher", "AES-256-GCM", "--data-ciphers", "AES-256-GCM",
                      "--auth", "SHA512", "--tls-version-min", "1.3" }
                                                          << "";
        QTest::newRow("ncp-disable before the directory, proxies and remotes kept in order")
            << QStringList { "--ncp-disable" } + head
                + QStringList { "--socks-proxy", "127.0.0.1", "1080", "--remote", "192.0.2.8",
                      "--remote", "192.0.2.9", "--iproute", "/sbin/ip", "--tun-mtu", "1400",
                      "--pull-filter", "ignore", "tun-mtu" }
            << config
                + QStringList { "--socks-proxy", "127.0.0.1", "1080", "--remote", "192.0.2.8",
                      "--remote", "192.0.2.9", "--tun-mtu", "1400", "--pull-filter", "ignore",
                      "tun-mtu" }
            << "";
        QTest::newRow("scramble") << head
                + QStringList { "--cipher", "AES-256-CBC", "--scramble", "xormask", "x" }
                                  << QStringList() << "--scramble is not supported";
        QTest::newRow("a value missing at the end")
            << head + QStringList { "--tun-mtu" } << QStringList() << "--tun-mtu lacks its value";
        QTest::newRow("management without its port")
            << head + QStringList { "--management", "127.0.0.1" } << QStringList()
            << "--management lacks its value";
        QTest::newRow("management on a socket file")
            << head + QStringList { "--management", "/root/socket", "unix" } << QStringList()
            << "--management: value not allowed: /root/socket";
        QTest::newRow("a value that OpenVPN would take as an option")
            << head + QStringList { "--remote", "--up", "/bin/sh" } << QStringList()
            << "--remote lacks its value";
        QTest::newRow("a word where an option stands")
            << head + QStringList { "--route-noexec", "up" } << QStringList()
            << "--route-noexec: takes 0 values";
        QTest::newRow("a proxy password file")
            << head + QStringList { "--http-proxy", "192.0.2.3", "8080", "/root/pass" }
            << QStringList() << "--http-proxy: takes 2 values";
        QTest::newRow("script-security 2")
            << head + QStringList { "--script-security", "2" } << QStringList()
            << "--script-security: value not allowed: 2";
        QTest::newRow("tls-crypt file elsewhere")
            << head + QStringList { "--tls-crypt", "../other/ta.key" } << QStringList()
            << "--tls-crypt: value not allowed: ../other/ta.key";
        QTest::newRow("tls-auth file absolute")
            << head + QStringList { "--tls-auth", "/root/ta.key", "1" } << QStringList()
            << "--tls-auth: value not allowed: /root/ta.key";
        QTest::newRow("second config") << head + QStringList { "--config", "other.ovpn" }
                                       << QStringList() << "--config given twice";
        QTest::newRow("a relative directory") << QStringList { "--cd", "config", "--config",
            "site.ovpn" } << QStringList() << "--cd is not an absolute path: config";
        QTest::newRow("no directory")
            << QStringList { "--config", "site.ovpn" } << QStringList() << "--cd and --config";
    }

    void rewritesTheDriversArguments()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, passed);
        QFETCH(QString, refusal);

        const auto result = rewriteArguments(toStd(given));
        if (const auto *refused = std::get_if<LauncherRefusal>(&result)) {
            QVERIFY2(!refusal.isEmpty(), refused->message.c_str());
            QCOMPARE(refused->exit, LauncherExit::RefusedArgument);
            QVERIFY2(QString::fromStdString(refused->message).startsWith(refusal),
                refused->message.c_str());
            return;
        }
        QVERIFY(refusal.isEmpty());
        const LaunchArguments &launch = std::get<LaunchArguments>(result);
        QCOMPARE(fromStd(launch.arguments), passed);
        QCOMPARE(launch.directory, std::string("/home/user/config"));
        QCOMPARE(launch.arguments.at(launch.configIndex), std::string("site.ovpn"));
        QCOMPARE(launch.configIndex, size_t(passed.indexOf("--config") + 1));
    }

    // The scramble option goes only when the client's relay carries it; a
    // stock OpenVPN given it would fail, and one that drops it unasked
    // would talk unscrambled to a server that expects scrambled packets.
    void scrambleOnlyWithTheRelay_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("passed"); // empty when refused
        QTest::addColumn<QString>("refusal");

        const QStringList config { "--config", "site.ovpn" };
        const QStringList cipher { "--cipher", "AES-256-GCM" };
        const QStringList tail { "--remote", "192.0.2.8", "--tls-version-min", "1.3" };
        QTest::newRow("relayed: method and mask dropped")
            << true << head + cipher + QStringList { "--scramble", "obfuscate", "m a\\sk" } + tail
            << config + cipher + tail << "";
        QTest::newRow("relayed: an empty mask dropped too")
            << true << QStringList { "--scramble", "reverse", "" } + head + tail << config + tail
            << "";
        QTest::newRow("relayed: the mask missing at the end")
            << true << head + QStringList { "--scramble", "xormask" } << QStringList()
            << "--scramble lacks its value";
        QTest::newRow("not relayed")
            << false << head + cipher + QStringList { "--scramble", "obfuscate", "mask" }
            << QStringList() << "--scramble is not supported by this OpenVPN";
    }

    void scrambleOnlyWithTheRelay()
    {
        QFETCH(bool, relayed);
        QFETCH(QStringList, given);
        QFETCH(QStringList, passed);
        QFETCH(QString, refusal);

        const auto result = rewriteArguments(toStd(given), relayed);
        const auto *refused = std::get_if<LauncherRefusal>(&result);
        QCOMPARE(refused ? QString::fromStdString(refused->message) : QString(), refusal);
        if (refused)
            return;
        const LaunchArguments &launch = std::get<LaunchArguments>(result);
        QCOMPARE(fromStd(launch.arguments), passed);
        QCOMPARE(launch.arguments.at(launch.configIndex), std::string("site.ovpn"));
    }
};

KELVORAN_TEST_MAIN(TestLauncherChecks)
#include "tst_launcherchecks.moc"
