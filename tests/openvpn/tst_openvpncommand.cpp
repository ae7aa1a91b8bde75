/*
 * Checks the command line that OpenVpnCommand builds from a settings file, the path of a site
 * configuration and later changes by handlers. The table-driven test writes raw texts into a
 * temporary INI file, loads them through BackendSettings, calls prepare(), applies the row's
 * change and compares the whole argument list, order included, with a fixed head plus the row's
 * tail. Separate tests cover the custom MTU, whose options stand on both sides of the head, the
 * simulator request in the environment and the IPv6 protection flag. In each test prepare() runs
 * before anything is read from the command or started.
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "openvpn/OpenVpnCommand.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "settings/BackendSettings.h"

#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

using kelvoran::test::LogCapture;

namespace {

// Answers the route-tool question as a machine with or without ip would.
class RouteToolOs : public NullOsAbstraction {
public:
    explicit RouteToolOs(bool hasIp) : m_hasIp(hasIp) { }
    void addIpRouteArguments(QStringList &arguments) override
    {
        // Without the tool nothing is appended, so the expected list lacks both items. The path is
        // a literal, which keeps the result independent of the machine that runs the test.
        if (m_hasIp)
            arguments << "--iproute"
                      << "/usr/sbin/ip";
    }

private:
    bool m_hasIp;
};

using Changes = std::function<void(OpenVpnCommand &)>;
using Preferences = QMap<QString, QString>;

// No test creates this directory. It is compared as text only, so it need not exist.
const QString configDirectory = QStringLiteral("/srv/config");
const int port = 7505;

// The arguments expected in each row, in this order. The directory and the file name of the site
// are separate: /srv/config/site.ovpn becomes --cd /srv/config and --config site.ovpn.
QStringList head()
{
    return { "--cd", configDirectory, "--config", "site.ovpn", "--management", "127.0.0.1",
        QString::number(port), "--management-client", "--management-hold",
        "--management-query-passwords", "--auth-retry", "interact", "--script-security", "1" };
}

BackendOpenVpnConfigCipher cipher(const QString &auth, const QString &tlsCrypt,
    const QString &tlsKey, const QString &scrambleMethod = QString())
{
    return BackendOpenVpnConfigCipher("AES-256-GCM", 1194, auth, tlsCrypt, tlsKey, scrambleMethod,
        scrambleMethod.isEmpty() ? QString() : QStringLiteral("mask"), 0);
}

} // namespace

// QTest columns carry their values as meta types, so both types are declared before addColumn()
// and QFETCH use them. The aliases keep the comma of QMap<QString, QString> out of the macro's
// argument.
Q_DECLARE_METATYPE(Changes)
Q_DECLARE_METATYPE(Preferences)

class TestOpenVpnCommand : public QObject {
    Q_OBJECT

private slots:
    // Since lists are compared whole, the tails also fix the order: management switches,
    // --route-noexec, --persist-tun, the ip tool, then cipher, remote or proxy, and the minimum
    // TLS version last.
    void arguments_data()
    {
        QTest::addColumn<Preferences>("preferences"); // raw texts of the settings file
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<bool>("hasIp");
        QTest::addColumn<QStringList>("tail"); // after the fixed head

        const Changes none = [](OpenVpnCommand &) {};
        const QStringList ip { "--iproute", "/usr/sbin/ip" };
        const QStringList tls13 { "--tls-version-min", "1.3" };
        // No protocol is set here, and the row that uses this unchanged expects --http-proxy: a
        // missing protocol means HTTP.
        const Preferences custom { { "proxy-settings", "CUSTOM" },
            { "proxy-custom-address", "proxy.example.org" }, { "proxy-custom-port", "3128" } };

        // With nothing set, 1.3 is the minimum TLS version and neither a proxy nor an MTU is
        // passed on.
        QTest::newRow("defaults") << Preferences() << none << true
                                  << QStringList { "--route-noexec" } + ip + tls13;
        QTest::newRow("no ip tool")
            << Preferences() << none << false << QStringList { "--route-noexec" } + tls13;
        QTest::newRow("stealth proxy gives no proxy options")
            << Preferences { { "proxy-settings", "STEALTH" } } << none << true
            << QStringList { "--route-noexec" } + ip + tls13;
        QTest::newRow("custom HTTP proxy") << custom << none << true
                                           << QStringList { "--route-noexec" } + ip
                + QStringList { "--http-proxy", "proxy.example.org", "3128" } + tls13;
        // Inserting into a copy leaves custom without a protocol for the rows further down.
        Preferences socks = custom;
        socks.insert("proxy-custom-protocol", "SOCKS5");
        QTest::newRow("custom SOCKS proxy") << socks << none << true
                                            << QStringList { "--route-noexec" } + ip
                + QStringList { "--socks-proxy", "proxy.example.org", "3128" } + tls13;
        // prepare() has already taken the HTTP proxy from the settings when the change runs, so
        // the call has to replace it; the two options must not stand side by side.
        QTest::newRow("SOCKS set by a handler replaces HTTP")
            << custom << Changes([](OpenVpnCommand &c) { c.setSocksProxy("127.0.0.1", "1080"); })
            << true
            << QStringList { "--route-noexec" } + ip
                + QStringList { "--socks-proxy", "127.0.0.1", "1080" } + tls13;
        QTest::newRow("TLS 1.0") << Preferences { { "tls-minimum-version", "1.0" } } << none << true
                                 << QStringList { "--route-noexec" } + ip
                + QStringList { "--tls-version-min", "1.0" };
        QTest::newRow("TLS 1.2") << Preferences { { "tls-minimum-version", "1.2" } } << none << true
                                 << QStringList { "--route-noexec" } + ip
                + QStringList { "--tls-version-min", "1.2" };
        // 1.1 is not taken over as 1.0 and 1.2 are. It falls back to the default 1.3, not to a
        // neighbouring version.
        QTest::newRow("TLS other text") << Preferences { { "tls-minimum-version", "1.1" } } << none
                                        << true << QStringList { "--route-noexec" } + ip + tls13;
        // The type decides: with the default type a value of 1400 gives neither --tun-mtu nor a
        // pull filter.
        QTest::newRow("MTU default ignores its value")
            << Preferences { { "mtu-type", "default-mtu-from-config" }, { "mtu-value", "1400" } }
            << none << true << QStringList { "--route-noexec" } + ip + tls13;
        // Zero is dropped together with its pull filter, so the list still begins with the head.
        QTest::newRow("MTU custom 0")
            << Preferences { { "mtu-type", "custom-mtu" }, { "mtu-value", "0" } } << none << true
            << QStringList { "--route-noexec" } + ip + tls13;
        // The settings file is the user's; root runs this command line.
        QTest::newRow("MTU custom with a planted second line")
            << Preferences { { "mtu-type", "custom-mtu" }, { "mtu-value", "1400\n--up evil" } }
            << none << true << QStringList { "--route-noexec" } + ip + tls13;
        // A pattern ending in $ would still match before a final line feed, so the check has to
        // cover the whole text. QSettings escapes the line feed when writing and restores it when
        // reading, so it does reach the command.
        QTest::newRow("MTU custom with a planted line feed")
            << Preferences { { "mtu-type", "custom-mtu" }, { "mtu-value", "1400\n" } } << none
            << true << QStringList { "--route-noexec" } + ip + tls13;
        // 4800000 parses as a number, so it takes a range check to stop it. It is dropped, not cut
        // down to the largest allowed value.
        QTest::newRow("MTU custom above the range")
            << Preferences { { "mtu-type", "custom-mtu" }, { "mtu-value", "4800000" } } << none
            << true << QStringList { "--route-noexec" } + ip + tls13;
        // The address holds a line feed and the port is negative. Both become empty texts, but the
        // option stays in place with its two arguments.
        Preferences plantedProxy = custom;
        plantedProxy.insert("proxy-custom-address", "proxy.example.org\nup /tmp/evil");
        plantedProxy.insert("proxy-custom-port", "-3128");
        QTest::newRow("custom proxy with planted values") << plantedProxy << none << true
                                                          << QStringList { "--route-noexec" } + ip
                + QStringList { "--http-proxy", "", "" } + tls13;
        QTest::newRow("cipher with auth and tls-crypt")
            << Preferences() << Changes([](OpenVpnCommand &c) {
                   c.setCipherOptions(cipher("SHA512", "ta.key", ""));
               })
            << true
            << QStringList { "--route-noexec" } + ip
                + QStringList { "--ncp-disable", "--cipher", "AES-256-GCM", "--auth", "SHA512",
                      "--tls-crypt", "ta.key" }
                + tls13;
        // The second cipher has neither auth nor tls-crypt, so anything left over from the first
        // call would show in the list. The 1 after tls.key is the key direction of --tls-auth.
        QTest::newRow("cipher with tls-auth, a second call replaces the first")
            << Preferences() << Changes([](OpenVpnCommand &c) {
                   c.setCipherOptions(cipher("SHA512", "ta.key", ""));
                   c.setCipherOptions(cipher("", "", "tls.key"));
               })
            << true
            << QStringList { "--route-noexec" } + ip
                + QStringList { "--ncp-disable", "--cipher", "AES-256-GCM", "--tls-auth", "tls.key",
                      "1" }
                + tls13;
        QTest::newRow("cipher with scramble") << Preferences() << Changes([](OpenVpnCommand &c) {
            c.setCipherOptions(cipher("", "", "", "obfuscate"));
        }) << true
                                              << QStringList { "--route-noexec" } + ip
                + QStringList { "--ncp-disable", "--cipher", "AES-256-GCM", "--scramble",
                      "obfuscate", "mask" }
                + tls13;
        // setRemote() adds to the list, whereas setCipherOptions() and setSocksProxy() replace.
        // The order counts because OpenVPN tries its remotes in turn.
        QTest::newRow("two remotes in call order")
            << Preferences() << Changes([](OpenVpnCommand &c) {
                   c.setRemote(QHostAddress("198.51.100.7"));
                   c.setRemote(QHostAddress("2001:db8::7"));
               })
            << true
            << QStringList { "--route-noexec" } + ip
                + QStringList { "--remote", "198.51.100.7", "--remote", "2001:db8::7" } + tls13;
        // The calls come after prepare(), yet their options stand before the ip tool and the TLS
        // version: an option's place does not depend on when it was set.
        QTest::newRow("remote query, up/down and persist-tun")
            << Preferences() << Changes([](OpenVpnCommand &c) {
                   c.enableRemoteQuery();
                   c.enableUpDownNotification();
                   c.enablePersistTun();
               })
            << true
            << QStringList { "--management-query-remote", "--management-up-down", "--route-noexec",
                   "--persist-tun" }
                + ip + tls13;
        // clearExtraArguments() also drops the proxy that prepare() took from the settings, while
        // --route-noexec, the ip tool and the TLS minimum stay.
        QTest::newRow("persist-tun switched off again, extra arguments cleared")
            << custom << Changes([](OpenVpnCommand &c) {
                   c.enablePersistTun();
                   c.disablePersistTun();
                   c.clearExtraArguments();
               })
            << true << QStringList { "--route-noexec" } + ip + tls13;
    }

    void arguments()
    {
        QFETCH(Preferences, preferences);
        QFETCH(Changes, changes);
        QFETCH(bool, hasIp);
        QFETCH(QStringList, tail);

        QTemporaryDir directory;
        const QString file = directory.filePath("settings.conf");
        {
            // The inner scope matters: the destructor of QSettings writes the values out, and
            // BackendSettings opens the file only afterwards. Going through QSettings puts each
            // text into the file without passing a setter of BackendSettings.
            QSettings raw(file, QSettings::IniFormat);
            raw.beginGroup("preferences");
            for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
                raw.setValue(it.key(), it.value());
        }
        BackendSettings settings(file);
        RouteToolOs os(hasIp);
        OpenVpnCommand command(&os, QFileInfo(configDirectory + "/site.ovpn"), port);
        command.prepare(settings, "/opt/kelvoran");
        // Runs after prepare(), so a change can override what came from the settings.
        changes(command);

        QCOMPARE(command.arguments(), head() + tail);
        QCOMPARE(command.program(), QString("/opt/kelvoran/openvpn"));
    }

    // Of an option given twice OpenVPN keeps the last, but of the pull
    // filters it applies the first that matches: the user's MTU comes after
    // the site, and the filter that keeps the server's from overriding it
    // before the site, which may carry a filter of its own.
    void customMtuStandsAroundTheSite()
    {
        QTemporaryDir directory;
        const QString file = directory.filePath("settings.conf");
        {
            QSettings raw(file, QSettings::IniFormat);
            raw.beginGroup("preferences");
            raw.setValue("mtu-type", "custom-mtu");
            raw.setValue("mtu-value", "1300");
        }
        BackendSettings settings(file);
        RouteToolOs os(false);
        OpenVpnCommand command(&os, QFileInfo(configDirectory + "/site.ovpn"), port);
        command.prepare(settings, "/opt/kelvoran");

        // OpenVPN compares the filter text with the beginning of a pushed option, so it catches
        // tun-mtu whatever number the server sends.
        const QStringList filter { "--pull-filter", "ignore", "tun-mtu" };
        const QStringList tail { "--route-noexec", "--tls-version-min", "1.3", "--tun-mtu",
            "1300" };
        QCOMPARE(command.arguments(), filter + head() + tail);
    }

    // The simulator is a program found by a relative path: only a
    // development build may start it, whatever the environment says.
    void simulatorRequestIsIgnored_data()
    {
        // Upper and lower case are treated alike, but 1 is not taken as a request and gives no
        // warning. The count covers prepare() and start() together, so a request must not be
        // reported twice.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("warnings");
        QTest::newRow("TRUE") << QByteArray("TRUE") << 1;
        QTest::newRow("true") << QByteArray("true") << 1;
        QTest::newRow("1") << QByteArray("1") << 0;
    }

    void simulatorRequestIsIgnored()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, warnings);

        qputenv("WITH_OPENVPN_SIMULATOR", value);
        // The variable belongs to the whole process and would reach later tests. The guard removes
        // it even when a failed check leaves the function early.
        const auto unset = qScopeGuard([] { qunsetenv("WITH_OPENVPN_SIMULATOR"); });
        QTemporaryDir directory;
        BackendSettings settings(directory.filePath("settings.conf"));
        RouteToolOs os(false);
        OpenVpnCommand command(&os, QFileInfo("/srv/config/site.ovpn"), port);
        // Capturing starts before prepare(), so a warning counts whether prepare() or start()
        // gives it.
        LogCapture log;
        command.prepare(settings, directory.path());
        // A program in a user's temporary directory is refused, as the real one would be.
        QVERIFY(command.untrustedProgramReason().contains("No such file or directory"));
        // The directory holds no program, so the start has to fail. waitForFinished() returns
        // false for a process that never ran, which is why FailedToStart is accepted as well.
        QProcess process;
        command.start(process);
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(5000))
            || process.error() == QProcess::FailedToStart);
        // The request must not change what is started: the path is still openvpn in the
        // application directory.
        QCOMPARE(process.program(), directory.path() + "/openvpn");
        QCOMPARE(
            log.lines(QtWarningMsg)
                .filter("WITH_OPENVPN_SIMULATOR is ignored: this build has no simulator support")
                .size(),
            warnings);
    }

    void ipv6ProtectionNeedsTheSettingAndIpv6_data()
    {
        QTest::addColumn<bool>("prevent");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<bool>("required");
        QTest::newRow("both") << true << true << true;
        QTest::newRow("setting off") << false << true << false;
        QTest::newRow("no IPv6") << true << false << false;
    }

    void ipv6ProtectionNeedsTheSettingAndIpv6()
    {
        QFETCH(bool, prevent);
        QFETCH(bool, ipv6);
        QFETCH(bool, required);

        class Ipv6Os : public NullOsAbstraction {
        public:
            bool enabled = false;
            bool isIPv6Enabled() override { return enabled; }
        } os;
        // Set before prepare(), so the result holds whether the command asks the system there or
        // only in isIpv6ProtectionRequired().
        os.enabled = ipv6;
        QTemporaryDir directory;
        BackendSettings settings(directory.filePath("settings.conf"));
        settings.setPreventIpv6Leak(prevent);
        OpenVpnCommand command(&os, QFileInfo("/srv/config/site.ovpn"), port);
        command.prepare(settings, directory.path());
        QCOMPARE(command.isIpv6ProtectionRequired(), required);
    }
};

KELVORAN_TEST_MAIN(TestOpenVpnCommand)
#include "tst_openvpncommand.moc"
