#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "OpenConnectFixture.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "backend/OpenConnectVpnStartupSupport.h"
#include "backend/StartupSupportCreator.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/LeakProbe.h"
#include "lab/NetworkLab.h"
#include "lab/NetworkLabTestCase.h"
#include "messaging/ByteCount.h"
#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/StartupProductCreator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

using namespace kelvoran::test;
using namespace openconnecttest;

Q_DECLARE_METATYPE(const ConnectVia *)

namespace {

QString routes()
{
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route" }, &output);
    return output;
}

QSharedPointer<ConnectionPreferences> openConnectPreferences(const ConnectVia *connectVia)
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == NetworkLab::siteId())
            return QSharedPointer<OpenConnectConnectionPreferences>::create(
                toServerSiteDetails(site), connectVia);
    }
    return {};
}

// The traffic counts the frontend was given, oldest first.
QList<QPair<quint64, quint64>> byteCounts(const QList<RecordedCall> &calls)
{
    QList<QPair<quint64, quint64>> counts;
    for (const RecordedCall &call : calls) {
        if (call.text == "bytes") {
            const ByteCount count = ByteCount::fromJson(call.json);
            counts << qMakePair(count.bytesReceived(), count.bytesSent());
        }
    }
    return counts;
}

// The rule that keeps the lab's server from hearing the client.
QStringList serverDrop()
{
    return { "INPUT", "-p", "tcp", "--dport", QString::number(NetworkLab::openConnectPort()), "-j",
        "DROP" };
}

// How long the driver waits here for a server to answer.
const int answerWait = kelvoran::test::scaled(5000);

// The start-up supports of the build, with OpenConnect drivers that wait
// answerWait for the server instead of a minute.
class ShortWaitCreator : public StartupSupportCreator {
public:
    QSharedPointer<VpnStartupSupport> createOpenConnectStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const override
    {
        OpenConnectTiming timing;
        timing.serverAnswerMs = answerWait;
        return QSharedPointer<OpenConnectVpnStartupSupport>::create(os, connectVia, timing);
    }
};

// The errors and fatal errors the frontend got.
QStringList errorReports(const QList<RecordedCall> &calls)
{
    QStringList reports;
    for (const RecordedCall &call : calls) {
        if (call.text == "error" || call.text == "fatal")
            reports << startupStep(call);
    }
    return reports;
}

} // namespace

// An OpenConnect connection end to end: a start request through the
// transport brings up the launcher and openconnect against the lab's ocserv,
// with both guards and the VPN's resolver; every end leaves the machine as
// it was.
class TestOpenConnectEngine : public NetworkLabTestCase {
    Q_OBJECT

private slots:
    void init() { trustCertificates(m_lab->configDirectory(), { m_lab->openConnectPin() }); }

    void cleanup()
    {
        StartupProductCreator::install(std::make_unique<StartupSupportCreator>());
        ScopedRoot root;
        m_lab->vpn().run("iptables", QStringList("-D") + serverDrop());
    }

    void connects_data()
    {
        QTest::addColumn<const ConnectVia *>("connectVia");
        QTest::newRow("UDP") << ConnectVia::udp();
        QTest::newRow("TCP") << ConnectVia::tcp();
    }

    void connects()
    {
        QFETCH(const ConnectVia *, connectVia);

        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int queriesBefore = m_lab->ispQueries(NetworkLab::testName());
        const int from = engine->calls().size();
        engine->start(openConnectPreferences(connectVia));
        const int connected = engine->waitFor("state:CONNECTED", from, 90000);
        const QList<RecordedCall> calls = engine->calls();
        QVERIFY2(connected >= 0, qPrintable(describe(calls) + m_lab->openConnectServerLog()));
        QVERIFY2(engine->programsUntilConnected() <= EngineLab::openConnectProgramCeiling,
            qPrintable(QString::number(engine->programsUntilConnected())));

        QStringList startup;
        for (const RecordedCall &call : calls.mid(from, connected - from)) {
            if (call.text.startsWith("progress:") || call.text.startsWith("result:"))
                startup << startupStep(call);
        }
        QCOMPARE(startup.mid(startup.indexOf("PREPARE_OPENCONNECT_ENVIRONMENT ONGOING")),
            QStringList({ "PREPARE_OPENCONNECT_ENVIRONMENT ONGOING",
                "PREPARE_OPENCONNECT_ENVIRONMENT SUCCESS", "OPENCONNECT_STARTING ONGOING",
                "OPENCONNECT_STARTING SUCCESS", "result RESULT_TYPE_RUNNING VPN started" }));
        const QJsonObject state = calls[connected].json;
        QCOMPARE(state.value("remote-ip").toString(), NetworkLab::openConnectServer());
        const QString local = state.value("local-ip").toString();
        QVERIFY2(QHostAddress(local).isInSubnet(
                     QHostAddress::parseSubnet(NetworkLab::openConnectNetwork())),
            qPrintable(local));

        // Routes, guards, and names resolved by the VPN's resolver through the tunnel.
        const QString table = routes();
        for (const QString &route :
            QStringList { "0.0.0.0/2 dev kelvoran-oc", "64.0.0.0/2 dev kelvoran-oc",
                "128.0.0.0/2 dev kelvoran-oc", "192.0.0.0/2 dev kelvoran-oc",
                NetworkLab::openConnectServer() + " via " + NetworkLab::ispGateway() })
            QVERIFY2(table.contains(route), qPrintable(route + "\n" + table));
        const QString rules = ClientView::firewallRules();
        for (const QString chain : { "KELVORAN_LANBLOCKER_OUTPUT", "KELVORAN_DNSBLOCKER_OUTPUT" })
            QVERIFY2(rules.count("-N " + chain + '\n') == 2, qPrintable(rules));
        QCOMPARE(ClientView::nameServers(), QStringList("nameserver " + NetworkLab::vpnResolver()));
        QCOMPARE(ClientView::lookUp(NetworkLab::testName()), NetworkLab::vpnAnswer());
        QTRY_VERIFY(m_lab->vpnQueries(NetworkLab::testName()) > 0);
        QCOMPARE(m_lab->ispQueries(NetworkLab::testName()), queriesBefore);

        // Traffic to the target crosses the tunnel: nothing but the tunnel
        // to the server is seen on the outer link, and the counts grow.
        QTRY_VERIFY_WITH_TIMEOUT(!byteCounts(engine->calls()).isEmpty(), 10000);
        const auto first = byteCounts(engine->calls()).last();
        QStringList seen;
        {
            ScopedRoot root;
            int exitCode = -1;
            QProcess ping;
            ping.start("ping", { "-c", "3", "-i", "0.2", "-W", "2", NetworkLab::target() });
            ping.waitForFinished(kelvoran::test::scaled(20000));
            exitCode = ping.exitCode();
            QCOMPARE(exitCode, 0);
            seen = m_lab->leakProbe().run();
        }
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(byteCounts(engine->calls()).last().first > first.first
                && byteCounts(engine->calls()).last().second > first.second,
            10000);

        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
        QCOMPARE(
            texts(engine->calls()).filter(QRegularExpression("^(error|fatal)")), QStringList());
    }

    // The server cannot be reached yet: from openconnect's start on, the
    // kill switch lets nothing out but its way to the server, not even
    // probes bound to the outer link, and the stop leaves the machine as it
    // was.
    void connectingLeaks()
    {
        // Unprotected, every probe crosses the outer link (what else crossed
        // it meanwhile is no probe's).
        const QStringList control = m_lab->leakProbe().run();
        QVERIFY2(LeakProbe::probeKinds(control) == LeakProbe::allKinds(),
            qPrintable(control.join('\n')));
        QVERIFY(silenceServer());
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(openConnectPreferences(ConnectVia::tcp()));
        QVERIFY2(engine->waitFor("result:RESULT_TYPE_RUNNING", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QTRY_COMPARE(NamespaceSandbox::run("pgrep", { "-x", "openconnect" }), 0);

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

    // A server that drops everything: the attempt ends after the driver's
    // wait with the reason, the server's address and what to try, without a
    // fatal error from what the program says on its way out, and leaves the
    // machine as it was.
    void silentServerEndsTheAttempt()
    {
        StartupProductCreator::install(std::make_unique<ShortWaitCreator>());
        QVERIFY(silenceServer());
        LogCapture log;
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        QElapsedTimer clock;
        clock.start();
        engine->start(openConnectPreferences(ConnectVia::udp()));
        const int ended = engine->waitFor("disconnected", from, 3 * answerWait + 30000);
        QVERIFY2(ended >= 0, qPrintable(describe(engine->calls().mid(from))));
        QVERIFY(clock.elapsed() >= answerWait);
        const QList<RecordedCall> calls = engine->calls().mid(from, ended - from);
        QCOMPARE(errorReports(calls), QStringList("error The VPN server did not answer"));
        const QString informative = calls[engine->waitFor("error", from, 0) - from]
                                        .json.value("informative-text")
                                        .toString();
        QVERIFY2(informative.contains("No answer came from the server "
                     + NetworkLab::openConnectServer() + " in time.")
                && informative.contains("choose another protocol, port or location"),
            qPrintable(informative));
        QCOMPARE(engine->waitFor("state:CONNECTED", from, 0), -1);
        // Stopped while it waited for the connection, the program reported its
        // failure on its way out.
        QVERIFY2(log.text().contains("Error: Failed to connect to "), qPrintable(log.text()));
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

    void userStopReportsNoFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel while the server is silent") << "cancel";
        QTest::newRow("Disconnect while connected") << "disconnect";
    }

    // The user's stop ends the attempt or the connection without an error
    // or a fatal error, whatever the program says on its way out, and leaves
    // the machine as it was.
    void userStopReportsNoFailure()
    {
        QFETCH(QString, how);

        if (how == "cancel")
            QVERIFY(silenceServer());
        LogCapture log;
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(openConnectPreferences(ConnectVia::udp()));
        if (how == "cancel") {
            // The program waits for the server's answer to its first request.
            QTRY_VERIFY_WITH_TIMEOUT(log.text().contains("POST https://"), 30000);
            engine->backend().abortConnection();
        } else {
            QVERIFY2(engine->waitFor("state:CONNECTED", from, 90000) >= 0,
                qPrintable(describe(engine->calls().mid(from))));
            engine->backend().stopVpn();
        }
        const int ended = engine->waitFor("disconnected", from, 30000);
        QVERIFY2(ended >= 0, qPrintable(describe(engine->calls().mid(from))));
        const QStringList reports = errorReports(engine->calls().mid(from));
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
        if (how == "cancel")
            QVERIFY2(log.text().contains("Error: Failed to complete authentication"),
                qPrintable(log.text()));
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

    void endsWithNothingLeft_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("reason"); // in an error the frontend gets
        QTest::addColumn<QString>("logged");

        QTest::newRow("wrong password")
            << "wrong" << true << false << "Login Failed. Please try to connect again."
            << "Login failed.";
        QTest::newRow("server certificate not in the trusted list")
            << NetworkLab::password() << false << false << QString()
            << "The server's certificate is not trusted: ";
        // The server keeps no session across a restart: the program reports
        // the loss, is refused when it comes back, and gives up.
        QTest::newRow("server restarted while connected")
            << NetworkLab::password() << true << true << QString() << "Error: Reconnect failed";
    }

    void endsWithNothingLeft()
    {
        QFETCH(QString, password);
        QFETCH(bool, trusted);
        QFETCH(bool, restart);
        QFETCH(QString, reason);
        QFETCH(QString, logged);

        if (!trusted)
            trustCertificates(m_lab->configDirectory(), { "pin-sha256:c29tZW9uZSBlbHNl" });
        const int logins = m_lab->openConnectServerLog().count(NetworkLab::user().toUtf8());
        LogCapture log;
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        const int from = engine->calls().size();
        engine->start(openConnectPreferences(ConnectVia::udp()), NetworkLab::user(), password);
        int lost = from;
        if (restart) {
            const int connected = engine->waitFor("state:CONNECTED", from, 90000);
            QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
            {
                ScopedRoot root;
                QVERIFY(m_lab->restartOpenConnectServer());
            }
            lost = engine->waitFor("state:RECONNECTING", connected, 90000);
            QVERIFY2(lost >= 0, qPrintable(describe(engine->calls().mid(connected))));
        }
        const int ended = engine->waitFor("disconnected", lost, 90000);
        QVERIFY2(ended >= 0, qPrintable(describe(engine->calls().mid(from))));
        QVERIFY2(log.text().contains(logged), qPrintable(describe(engine->calls().mid(from))));
        if (!reason.isEmpty())
            QVERIFY2(describe(engine->calls().mid(from)).contains("error " + reason),
                qPrintable(describe(engine->calls().mid(from))));
        // Without "yes" the program never gets past the server's certificate.
        QCOMPARE(log.text().contains("Connected to HTTPS on"), trusted);
        if (!trusted)
            QCOMPARE(m_lab->openConnectServerLog().count(NetworkLab::user().toUtf8()), logins);
        QCOMPARE(engine->waitFor("state:CONNECTED", from, 0) >= 0, restart);
        if (restart)
            QCOMPARE(engine->waitFor("state:CONNECTED", lost, 0), -1);
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

private:
    // Until the test's cleanup the lab's server hears nothing of the client.
    bool silenceServer()
    {
        ScopedRoot root;
        return m_lab->vpn().run("iptables", QStringList("-I") + serverDrop()) == 0;
    }
};

KELVORAN_ROOT_TEST_MAIN(TestOpenConnectEngine)
#include "tst_openconnectengine.moc"
