#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/OpenVpnWireCapture.h"

#include "openvpn/ScrambleHandler.h"

#include <QRegularExpression>
#include <memory>

using namespace kelvoran::test;

namespace {

// The rule that keeps a scrambling server from hearing the client.
QStringList serverDrop(const NetworkLab::ScrambledServer &server)
{
    return { "INPUT", "-p", server.protocol, "--dport", QString::number(server.port), "-j",
        "DROP" };
}

} // namespace

// Scrambled sites of the lab through the engine: a start request brings up
// the stock OpenVPN behind the scramble relay to servers that scramble (the
// same relay in server mode in front of the lab's stock servers); traffic
// crosses the tunnel, nothing leaks, nothing on the ISP's link looks like
// OpenVPN or goes past the relay, and the stop leaves the machine as it was.
class TestScrambleEngineLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        QVERIFY2(m_lab->addScrambledServers(), qPrintable(m_lab->failure()));
        // The scramble handler starts the relay from the engine's directory.
        QCOMPARE(EngineLab::installProgram(KELVORAN_SCRAMBLE_RELAY),
            EngineLab::applicationDirectory() + '/' + ScrambleHandler::programName);
        // A machine has its filter tables loaded; here the first guard would
        // load them, and the snapshot would show the empty tables as a change.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
        m_capture = std::make_unique<OpenVpnWireCapture>(*m_lab);
        QVERIFY(m_capture->isRunning());
        // Unprotected, every probe crosses the outer link: the probe sees leaks.
        QVERIFY(m_lab->leakProbe().run().size() >= LeakProbe::allKinds().size());
    }

    // A failed row's engine went without a stop: its host route to the
    // server stays, and would show in the next row's snapshot.
    void cleanup()
    {
        for (const QString &server : NetworkLab::serverAddresses())
            NamespaceSandbox::run("ip", { "route", "del", server + "/32" });
        ScopedRoot root;
        for (const NetworkLab::ScrambledServer &server : NetworkLab::scrambledServers())
            m_lab->vpn().run("iptables", QStringList("-D") + serverDrop(server));
    }

    void cleanupTestCase()
    {
        m_capture.reset();
        m_lab.reset();
    }

    void connectsScrambled_data() { OpenVpnWireCapture::addRows(); }

    void connectsScrambled()
    {
        QFETCH(QString, protocol);
        QFETCH(int, port);
        QFETCH(QString, method);

        const QString before = EngineLab::snapshot();
        m_capture->restart();
        LogCapture log;
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences(protocol, port));
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls()) + '\n' + log.timeline()));
        // The user sees the real server, not the relay on 127.0.0.1.
        const QString remote = engine->calls()[connected].json.value("remote-ip").toString();
        QVERIFY2(NetworkLab::serverAddresses().contains(remote), qPrintable(remote));

        {
            ScopedRoot root;
            // The split routes are laid by a handler of the same state report,
            // which a loaded machine may run long after the frontend heard of
            // it, behind the firewall guards that the other handlers lay first.
            QString route;
            const auto intoTunnel = [&route] {
                NamespaceSandbox::run("ip", { "route", "get", NetworkLab::target() }, &route);
                return route.contains("dev tun");
            };
            QTRY_VERIFY2_WITH_TIMEOUT(intoTunnel(),
                qPrintable(route + '\n' + describe(engine->calls().mid(connected)) + '\n'
                    + log.timeline()),
                180000);
            // One lost echo on a loaded machine is no failure; none coming back is.
            QString ping;
            QVERIFY2(NamespaceSandbox::run(
                         "ping", { "-c", "3", "-i", "0.5", "-W", "5", NetworkLab::target() }, &ping)
                    == 0,
                qPrintable(ping));
            const QStringList leaks = m_lab->leakProbe().run();
            QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
        }
        const QString wire = m_capture->check(protocol, port, method);
        QVERIFY2(wire.isEmpty(), qPrintable(wire));
        QCOMPARE(log.text().contains("Scramble relay started successfully"), !method.isEmpty());

        QVERIFY(engine->stop());
        QCOMPARE(
            texts(engine->calls()).filter(QRegularExpression("^(error|fatal)")), QStringList());
        engine.reset();
        // No relay of this engine outlives the connection (other tests may
        // run relays with the same user's ids).
        QString relays;
        NamespaceSandbox::run("pgrep",
            { "-x", "-U", QString::number(TestUser::uid()), "-P",
                QString::number(QCoreApplication::applicationPid()), ScrambleHandler::programName },
            &relays);
        QCOMPARE(relays, QString());
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

    // A scrambling server that cannot be reached yet: from the relay's start
    // on, the kill switch lets nothing out but the relay's way to the server,
    // not even probes bound to the outer link, and the stop leaves the
    // machine as it was.
    void connectingLeaks()
    {
        NetworkLab::ScrambledServer server;
        for (const NetworkLab::ScrambledServer &each : NetworkLab::scrambledServers()) {
            if (!each.method.isEmpty() && each.protocol == "udp")
                server = each;
        }
        QVERIFY(server.port != 0);
        {
            ScopedRoot root;
            QCOMPARE(m_lab->vpn().run("iptables", QStringList("-I") + serverDrop(server)), 0);
        }
        const QString before = EngineLab::snapshot();
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences(server.protocol, server.port));
        const int running = engine->waitFor("result:RESULT_TYPE_RUNNING", from);
        QVERIFY2(running >= 0, qPrintable(describe(engine->calls().mid(from))));
        // The tunnel's first state report: OpenVPN is trying the relay.
        QVERIFY2(engine->waitFor("connected", running) >= 0,
            qPrintable(describe(engine->calls().mid(from))));

        QStringList seen;
        {
            ScopedRoot root;
            seen = m_lab->leakProbe().run();
        }
        const bool stillConnecting = engine->waitFor("state:CONNECTED", from, 0) < 0;
        QVERIFY(engine->stop());
        engine.reset();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QVERIFY(stillConnecting);
        QCOMPARE(NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString());
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<OpenVpnWireCapture> m_capture;
};

KELVORAN_ROOT_TEST_MAIN(TestScrambleEngineLab)
#include "tst_scrambleenginelab.moc"
