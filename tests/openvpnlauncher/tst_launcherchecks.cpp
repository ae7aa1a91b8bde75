#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "checkConfiguration.h"
#include "lab/NetworkLab.h"
#include "leaveOutRemotes.h"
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
    { "client-nat", "the client's own network" },
    { "dhcp-option", "the client's own network" },
    { "dns", "the client's own network" },
    { "ifconfig", "the client's own network" },
    { "ifconfig-ipv6", "the client's own network" },
    { "ifconfig-noexec", "the client's own network" },
    { "lladdr", "the client's own network" },
    { "redirect-gateway", "the client's own network" },
    { "redirect-private", "the client's own network" },
    { "route", "the client's own network" },
    { "route-gateway", "the client's own network" },
    { "route-ipv6", "the client's own network" },
    { "route-ipv6-gateway", "the client's own network" },
    { "route-metric", "the client's own network" },
    { "route-nopull", "the client's own network" },
    { "topology", "the client's own network" },
};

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
    for (auto it = manual.cbegin(); it != manual.cend(); ++it) {
        if ((harmlessSections.contains(it.value()) && !refusedInHarmlessSections.contains(it.key()))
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

// The site's servers in every form the check lets through, and lines that
// only look like them.
const QByteArray siteWithRemotes = "client\nremote berlin-1.example 1194\n# remote in a comment\n"
                                   "--remote berlin-2.example 443 tcp-client\n"
                                   "remote-cert-tls server\nremote-random\n<ca>\n"
                                   "remote 192.0.2.66\nremote-random\n</ca>\n"
                                   " remote 192.0.2.67 # a note\nverb 3\n";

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
    // client uses is refused by name, in the file and on the command line.
    void refusesEveryOtherDirectiveOfTheManual_data()
    {
        QTest::addColumn<QString>("name");

        const QSet<QString> used = usedDirectives();
        QVERIFY(used.contains("remote") && used.contains("management"));
        const QStringList harmless = harmlessDirectives();
        for (const QString &name : manualDirectives().keys()) {
            if (!used.contains(name) && !harmless.contains(name))
                QTest::newRow(qPrintable(name)) << name;
        }
    }

    void refusesEveryOtherDirectiveOfTheManual()
    {
        QFETCH(QString, name);

        const QString line = "configuration line 2: " + name + ": not an allowed directive";
        QCOMPARE(refusalOf(checkConfiguration(("client\n" + name + " x\n").toStdString())),
            "68 " + line);
        QCOMPARE(refusalOf(checkConfiguration(("client\n--" + name + "\n").toStdString())),
            "68 " + line);
        QCOMPARE(refusalOf(checkConfiguration(
                     ("client\n<" + name + ">\nx\n</" + name + ">\n").toStdString())),
            "68 " + line);
        QCOMPARE(refusalOf(rewriteArguments(toStd(head + QStringList { "--" + name, "x" }), true)),
            "66 --" + name + ": not an allowed option");
    }

    // The options of the manual that load code, run a program, write a file or
    // read one named by the user, in the forms an allowed directive could
    // carry them.
    void refusesWhatReachesCodeProgramsAndFiles_data()
    {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QString>("refusal");

        QTest::newRow("a plugin") << QByteArray("client\nplugin /home/user/x.so\n")
                                  << "configuration line 2: plugin: not an allowed directive";
        QTest::newRow("a script with two dashes")
            << QByteArray("--up /bin/sh\n") << "configuration line 1: up: not an allowed directive";
        QTest::newRow("quoted") << QByteArray("\"route-up\" /bin/sh\n")
                                << "configuration line 1: route-up: not an allowed directive";
        QTest::newRow("after a byte-order mark")
            << QByteArray("\xEF\xBB\xBFlog /etc/shadow\n")
            << "configuration line 1: log: not an allowed directive";
        QTest::newRow("tolerated when unknown")
            << QByteArray("setenv opt writepid /etc/shadow\n")
            << "configuration line 1: setenv: takes 1 to 2 values";
        QTest::newRow("read as a directive") << QByteArray(
            "setenv opt writepid\n") << "configuration line 1: setenv: value not allowed: opt";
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
        QTest::newRow("script-security 2") << QByteArray(
            "script-security 2\n") << "configuration line 1: script-security: value not allowed: 2";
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
        QTest::newRow("another device")
            << QByteArray("dev tap\n") << "configuration line 1: dev: value not allowed: tap";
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
            << QByteArray("<ca>\n x\n</ca> up /bin/sh\nup /bin/sh\n")
            << "configuration line 4: up: not an allowed directive";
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
        const auto result
            = writeSealedConfiguration(std::get<std::vector<ConfigurationLine>>(checked),
                std::get<LaunchArguments>(launch).files,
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
    // site's servers must not reach its list. Without it the copy stays whole.
    void leavesOutTheSitesRemotesForTheClientsOwn_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the head
        QTest::addColumn<QByteArray>("sealed");

        const QByteArray kept = "client\nremote-cert-tls server\n<ca>\n"
                                "remote 192.0.2.66\nremote-random\n</ca>\nverb 3\n";
        const QByteArray whole = "client\nremote berlin-1.example 1194\n"
                                 "remote berlin-2.example 443 tcp-client\n"
                                 "remote-cert-tls server\nremote-random\n<ca>\n"
                                 "remote 192.0.2.66\nremote-random\n</ca>\n"
                                 "remote 192.0.2.67\nverb 3\n";
        QTest::newRow("the client's own remote")
            << QStringList { "--remote", "198.51.100.7", "1194", "udp" } << kept;
        QTest::newRow("the client's own remote among other options")
            << QStringList { "--tls-version-min", "1.3", "--remote", "198.51.100.7", "--verb", "3" }
            << kept;
        QTest::newRow("no remote of the client's")
            << QStringList { "--tls-version-min", "1.3" } << whole;
        QTest::newRow("only remote-random on the command line")
            << QStringList { "--remote-random" } << whole;
    }

    void leavesOutTheSitesRemotesForTheClientsOwn()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, sealed);

        const auto checked = checkConfiguration(siteWithRemotes.toStdString());
        QCOMPARE(refusalOf(checked), QString());
        const auto rewritten = rewriteArguments(toStd(head + arguments));
        QCOMPARE(refusalOf(rewritten), QString());
        const LaunchArguments &launch = std::get<LaunchArguments>(rewritten);
        // As the launcher does before it inlines the files.
        std::vector<ConfigurationLine> lines = std::get<std::vector<ConfigurationLine>>(checked);
        if (launch.ownRemote)
            lines = leaveOutRemotes(lines);
        const auto result = writeSealedConfiguration(lines, launch.files, [](const NamedFile &) {
            return std::variant<std::string, LauncherRefusal>(std::string());
        });
        QCOMPARE(refusalOf(result), QString());
        QCOMPARE(QByteArray::fromStdString(std::get<std::string>(result)), sealed);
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
