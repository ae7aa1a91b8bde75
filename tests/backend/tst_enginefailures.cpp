#include "ConfigDirectory.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ObfuscationPeers.h"

#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// Spoils the engine's start of OpenVPN in one way while it lives: the
// launcher is refused the configuration, sits where it is not trusted, is
// missing or cannot be executed; or the servers never answer.
class SpoiledStart {
public:
    SpoiledStart(const QString &how, NetworkLab &lab)
        : m_how(how),
          m_lab(lab),
          m_launcher(EngineLab::applicationDirectory() + "/openvpn"),
          m_config(lab.configDirectory().filePath(NetworkLab::openVpnConfig("udp")))
    {
        ScopedRoot root;
        if (how == "refused") {
            QFile file(m_config);
            if (file.open(QIODevice::ReadOnly))
                m_content = file.readAll();
            file.close();
            m_ready = file.open(QIODevice::Append)
                && file.write("plugin /usr/lib/openvpn/plugins/none.so\n") > 0;
        } else if (how == "untrusted") {
            m_ready = chmod(QFile::encodeName(m_launcher).constData(), 0775) == 0;
        } else if (how == "missing") {
            m_ready = QFile::rename(m_launcher, m_launcher + ".away");
        } else if (how == "silent") {
            m_ready = lab.vpn().run("iptables", QStringList { "-I" } + serverDrop()) == 0;
        } else if (how == "proxy") {
            m_ready = true;
        } else {
            m_ready = chmod(QFile::encodeName(m_launcher).constData(), 0644) == 0;
        }
    }

    ~SpoiledStart()
    {
        ScopedRoot root;
        if (m_how == "refused") {
            QFile file(m_config);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(m_content);
        } else if (m_how == "missing") {
            QFile::rename(m_launcher + ".away", m_launcher);
        } else if (m_how == "silent") {
            m_lab.vpn().run("iptables", QStringList { "-D" } + serverDrop());
        } else if (m_how != "proxy") {
            chmod(QFile::encodeName(m_launcher).constData(), 0755);
        }
    }

    bool isReady() const { return m_ready; }

private:
    static QStringList serverDrop()
    {
        return { "INPUT", "-p", "udp", "--dport", QString::number(NetworkLab::udpPort()), "-j",
            "DROP" };
    }

    const QString m_how;
    NetworkLab &m_lab;
    const QString m_launcher;
    const QString m_config;
    QByteArray m_content;
    bool m_ready = false;
};

// A name the lab's resolver does not know.
const QString unknownProxy = QStringLiteral("no-such-proxy.lab.example");

// The lab's site over OpenVPN in UDP, or in TCP through the user's proxy.
QSharedPointer<ConnectionPreferences> preferencesFor(const QString &how)
{
    if (how != "proxy")
        return EngineLab::openVpnPreferences("udp");
    return QSharedPointer<OpenVpnConnectionPreferences>::create(
        toServerSiteDetails(NetworkLab::site()), ConnectVia::tcpWithCustomProxy(),
        QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"), NetworkLab::tcpPort(),
        QList<int> { NetworkLab::tcpPort() }, SecureTunnelNone, 0, 0);
}

void useProxy(bool on)
{
    ScopedUserIds user;
    BackendSettings settings;
    settings.setProxySettings(on ? ProxySettings::CUSTOM : ProxySettings::DIRECT);
    settings.setProxyCustomProtocol(BackendSettings::HTTP);
    settings.setProxyCustomAddress(on ? unknownProxy : QString());
    settings.setProxyCustomPort("3128");
}

// The index of the first error at or after from with the message, -1 when
// none came in time.
int waitForError(EngineLab &engine, const QString &message, int from, int milliseconds)
{
    for (int at = from;; ++at) {
        at = engine.waitFor("error", at, milliseconds);
        if (at < 0 || engine.calls()[at].json.value("message").toString() == message)
            return at;
    }
}

// The processes this one started, by their ids.
QList<QByteArray> children()
{
    QFile file(QString("/proc/%1/task/%1/children").arg(getpid()));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ')
                                          : QList<QByteArray>();
}

// The OpenVPN the engine started: the child with a management client (the
// lab's servers are children too, and other processes of the machine run
// OpenVPN as well).
pid_t engineOpenVpn()
{
    for (const QByteArray &child : children()) {
        QFile commandLine("/proc/" + child + "/cmdline");
        if (commandLine.open(QIODevice::ReadOnly)
            && commandLine.readAll().split('\0').contains("--management-client"))
            return pid_t(child.toLongLong());
    }
    return 0;
}

// The children that run program (by its file name).
QStringList childrenRunning(const QString &program)
{
    QStringList found;
    for (const QByteArray &child : children()) {
        if (QFileInfo("/proc/" + child + "/exe").symLinkTarget().endsWith('/' + program))
            found << QString::fromLatin1(child);
    }
    return found;
}

// The lab's site over OpenVPN in TCP wrapped in stunnel or ShadowSocks.
QSharedPointer<ConnectionPreferences> wrappedPreferences(
    SecureTunnelMode mode = SecureTunnelSTunnel)
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == NetworkLab::siteId())
            return QSharedPointer<OpenVpnConnectionPreferences>::create(toServerSiteDetails(site),
                ConnectVia::tcp(), QStringLiteral("AES-256-GCM"), QStringLiteral("SHA512"),
                NetworkLab::tcpPort(), QList<int> { NetworkLab::tcpPort() }, mode,
                ObfuscationPeers::shadowSocksPort(), 0);
    }
    return {};
}

// What the probe saw, less the packets to the VPN servers: a wrapper's own
// port there is the tunnel's way out, which the guards let through.
QStringList leaksPastServers(const QStringList &seen)
{
    QStringList leaks;
    for (const QString &item : seen) {
        // "other: packet FAMILY PROTO SRC SPORT DST DPORT"
        if (!item.startsWith("other: ")
            || !NetworkLab::serverAddresses().contains(item.section(' ', 6, 6)))
            leaks << item;
    }
    return leaks;
}

} // namespace

// The engine end to end in the lab when a connection goes wrong: whatever
// failed, the machine is left as it was and the engine can connect again.
class TestEngineFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_obfuscation = std::make_unique<ObfuscationPeers>(*m_lab);
        QVERIFY2(m_obfuscation->isUp(), qPrintable(m_obfuscation->failure()));
        // The engine starts its wrappers from its own directory, as installed.
        QVERIFY(
            !EngineLab::installProgram(KELVORAN_APPLICATION_DIRECTORY "/stunnel_5_42").isEmpty());
        QVERIFY(!EngineLab::installProgram(KELVORAN_APPLICATION_DIRECTORY "/ss-local").isEmpty());
        // As on a machine, the filter tables are loaded before the first guard.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase()
    {
        m_obfuscation.reset();
        m_lab.reset();
    }

    // A start that fails before it connects tells the frontends why, in the
    // error they receive, and ends the attempt: the black-hole routes and
    // guards go, the frontends hear the engine is disconnected, and the next
    // start connects. A failure before OpenVPN ever connects its management
    // client is a failed start. Silent servers do not end the attempt: it
    // tries on, and the user stops it.
    void failedStarts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // What the error's informative text says: the program and why, the
        // refused line, the server, the proxy.
        QTest::addColumn<QString>("reason");

        const QString launcher = EngineLab::applicationDirectory() + "/openvpn";
        const QString notStarted = "OpenVPN could not be started";
        QTest::newRow("the launcher refuses the configuration")
            << "refused" << notStarted << "plugin";
        QTest::newRow("the program path is untrusted")
            << "untrusted" << notStarted << launcher + ": writable by group or others";
        QTest::newRow("the program is missing")
            << "missing" << notStarted << launcher + ": No such file or directory";
        QTest::newRow("the process cannot be started")
            << "notExecutable" << notStarted << launcher + ": execve: Permission denied";
        QTest::newRow("the servers are silent") << "silent"
                                                << "The VPN server did not answer"
                                                << "No answer came from the server 198.51.100.1";
        QTest::newRow("the proxy's name is unknown")
            << "proxy"
            << "Proxy address not found"
            << "The proxy's host name " + unknownProxy + " could not be resolved.";
    }

    void failedStarts()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        QFETCH(QString, reason);

        useProxy(how == "proxy");
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        int from = engine->calls().size();
        {
            SpoiledStart spoiled(how, *m_lab);
            QVERIFY(spoiled.isReady());
            engine->start(preferencesFor(how));
            // OpenVPN gives up on a silent server after its 60 s handshake.
            const int error
                = waitForError(*engine, message, from, how == "silent" ? 120000 : 30000);
            QVERIFY2(error >= 0, qPrintable(describe(engine->calls().mid(from))));
            const QString informative
                = engine->calls()[error].json.value("informative-text").toString();
            QVERIFY2(informative.contains(reason), qPrintable(informative));
            if (how == "silent") {
                QVERIFY(engine->stop());
            } else {
                const int terminated = engine->waitFor("terminated", from);
                QVERIFY2(terminated >= 0, qPrintable(describe(engine->calls().mid(from))));
                QCOMPARE(engine->calls()[terminated].json.value("failed-to-start").toBool(),
                    how != "proxy");
                QVERIFY2(engine->waitFor("disconnected", terminated) >= 0,
                    qPrintable(describe(engine->calls().mid(from))));
            }
            QTRY_COMPARE_WITH_TIMEOUT(
                NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
        }

        useProxy(false);
        from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

    // OpenVPN restarts and the server now pushes one name server less: only
    // the ones of the new push reach resolv.conf.
    void reconnectWithFewerNameServers()
    {
        const QString extra = QStringLiteral("198.51.100.140");
        {
            ScopedRoot root;
            QVERIFY(m_lab->setUserPushes("udp", { "dhcp-option DNS " + extra }));
        }
        // OpenVPN asks for the password again when it restarts.
        auto engine = std::make_unique<EngineLab>(
            [](BackendSettings &settings) { settings.setAutoLoginOnConnect(true); });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(
            EngineLab::openVpnPreferences("udp"), NetworkLab::user(), NetworkLab::password(), true);
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls().mid(from))));
        QCOMPARE(ClientView::nameServers(),
            QStringList({ "nameserver " + NetworkLab::vpnResolver(), "nameserver " + extra }));

        {
            ScopedRoot root;
            QVERIFY(m_lab->setUserPushes("udp", {}));
            const pid_t openVpn = engineOpenVpn();
            QVERIFY(openVpn > 0);
            QCOMPARE(::kill(openVpn, SIGUSR1), 0);
        }
        const int reconnecting = engine->waitFor("state:RECONNECTING", connected);
        QVERIFY2(reconnecting >= 0, qPrintable(describe(engine->calls().mid(connected))));
        QVERIFY2(engine->waitFor("state:CONNECTED", reconnecting) >= 0,
            qPrintable(describe(engine->calls().mid(connected))));
        QTRY_COMPARE(
            ClientView::nameServers(), QStringList("nameserver " + NetworkLab::vpnResolver()));

        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

    // The engine goes while a wrapped tunnel is up, and no termination is
    // raised: its child and its host routes go with the handlers.
    void wrappedTunnelOfADeletedEngine()
    {
        const QString before = EngineLab::snapshot();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(wrappedPreferences());
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QCOMPARE(childrenRunning("stunnel_5_42").size(), 1);
        // The pool picks either server; stunnel reaches it by a host route.
        const QString connected = NetworkLab::snapshotDiff(before, EngineLab::snapshot());
        QVERIFY2(connected.contains(QRegularExpression("\\n\\+198\\.51\\.100\\.1[01] via ")),
            qPrintable(connected));

        engine.reset();
        QCOMPARE(childrenRunning("stunnel_5_42"), QStringList());
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // A site of two addresses over stunnel, and the server in use stops
    // answering: after the reconnects that fail the pool draws anew, and the
    // tunnel comes back through the other server, with the child, the host
    // route and the guards all naming it. No probe gets out meanwhile.
    void failoverOverStunnel()
    {
        // Unprotected, the routed probes cross the outer link.
        QVERIFY(!LeakProbe::routedOnly(m_lab->leakProbe().run()).isEmpty());
        // OpenVPN asks for the password again at each reconnect.
        auto engine = std::make_unique<EngineLab>(
            [](BackendSettings &settings) { settings.setAutoLoginOnConnect(true); });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(wrappedPreferences(), NetworkLab::user(), NetworkLab::password(), true);
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls().mid(from))));
        const QString first = engine->calls()[connected].json.value("remote-ip").toString();
        QStringList others = NetworkLab::serverAddresses();
        QVERIFY2(others.removeAll(first) == 1, qPrintable(first));

        {
            ScopedRoot root;
            QCOMPARE(m_lab->vpn().run("iptables", { "-I", "INPUT", "-d", first, "-j", "DROP" }), 0);
        }
        const int reconnecting = engine->waitFor("state:RECONNECTING", connected, 120000);
        QVERIFY2(reconnecting >= 0, qPrintable(describe(engine->calls().mid(connected))));
        QStringList seen;
        {
            ScopedRoot root;
            seen = m_lab->leakProbe().run();
        }
        const int again = engine->waitFor("state:CONNECTED", reconnecting, 600000);
        QVERIFY2(again >= 0, qPrintable(describe(engine->calls().mid(reconnecting))));
        QCOMPARE(engine->calls()[again].json.value("remote-ip").toString(), others.first());
        QVERIFY2(leaksPastServers(seen).isEmpty(), qPrintable(seen.join('\n')));
        QCOMPARE(childrenRunning("stunnel_5_42").size(), 1);
        // Through the second server, nothing of the first is left.
        const QString routes = EngineLab::snapshot();
        QVERIFY2(!routes.contains(first + " via"), qPrintable(routes));
        QVERIFY2(routes.contains(others.first() + " via"), qPrintable(routes));

        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

    // A wrapped tunnel that cannot reach its server yet: from its start on
    // the kill switch lets nothing past it but the wrapper's way to the
    // server, not even probes bound to the outer link, and the stop leaves
    // the machine as it was.
    void connectingLeaks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("serverPort");

        QTest::newRow("OpenVPN over stunnel")
            << int(SecureTunnelSTunnel) << "stunnel_5_42" << ObfuscationPeers::stunnelPort();
        QTest::newRow("OpenVPN over ShadowSocks")
            << int(SecureTunnelShadowSocks) << "ss-local" << ObfuscationPeers::shadowSocksPort();
    }

    void connectingLeaks()
    {
        QFETCH(int, mode);
        QFETCH(QString, program);
        QFETCH(int, serverPort);

        // Unprotected, every probe crosses the outer link. What else crossed
        // it meanwhile is no probe's: an earlier row's connection to a
        // server that the kernel still closes, say.
        const QStringList control = m_lab->leakProbe().run();
        QVERIFY2(LeakProbe::probeKinds(control) == LeakProbe::allKinds(),
            qPrintable(control.join('\n')));
        {
            ScopedRoot root;
            QCOMPARE(m_lab->vpn().run("iptables",
                         { "-I", "INPUT", "-p", "tcp", "--dport", QString::number(serverPort), "-j",
                             "DROP" }),
                0);
        }
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(wrappedPreferences(SecureTunnelMode(mode)));
        const int running = engine->waitFor("result:RESULT_TYPE_RUNNING", from);
        QVERIFY2(running >= 0, qPrintable(describe(engine->calls().mid(from))));
        // The tunnel's first state report: OpenVPN is trying its wrapper.
        QVERIFY2(engine->waitFor("connected", running) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QTRY_COMPARE(childrenRunning(program).size(), 1);

        QStringList seen;
        {
            ScopedRoot root;
            seen = m_lab->leakProbe().run();
        }
        const bool stillConnecting = engine->waitFor("state:CONNECTED", from, 0) < 0;
        QVERIFY(engine->stop());
        engine.reset();
        QVERIFY2(leaksPastServers(seen).isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY(stillConnecting);
        QCOMPARE(childrenRunning(program), QStringList());
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    void cleanup()
    {
        if (!m_lab)
            return;
        useProxy(false);
        ScopedRoot root;
        m_lab->setUserPushes("udp", {});
        for (const QString &server : NetworkLab::serverAddresses())
            m_lab->vpn().run("iptables", { "-D", "INPUT", "-d", server, "-j", "DROP" });
        for (const int port :
            { ObfuscationPeers::stunnelPort(), ObfuscationPeers::shadowSocksPort() })
            m_lab->vpn().run("iptables",
                { "-D", "INPUT", "-p", "tcp", "--dport", QString::number(port), "-j", "DROP" });
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ObfuscationPeers> m_obfuscation;
};

KELVORAN_ROOT_TEST_MAIN(TestEngineFailures)
#include "tst_enginefailures.moc"
