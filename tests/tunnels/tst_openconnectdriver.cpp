/*
 * Runs OpenConnectManagementSocket with the real OS layer, launcher and openconnect against an
 * ocserv in a network lab. The lab is built once and shared by the tests, which run the driver
 * under dropped user ids. A Recorder collects the driver's events as text lines and supplies the
 * password when asked. The tests wait for events, look at routes and counters, and finally destroy
 * the driver, restore the ids and compare the network with a snapshot taken at the start.
 */
#include "LogCapture.h"
#include "OpenConnectFixture.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "model/ConnectVia.h"
#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"

#include <QProcess>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <unistd.h>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;
using namespace openconnecttest;

// Needed for a test data column of this pointer type, which addColumn and QFETCH handle through
// the meta type system.
Q_DECLARE_METATYPE(const ConnectVia *)

namespace {

// Runs what needs root (a raw socket, a signal to a root process) from the
// dropped ids, and drops them again.
template<typename Work> auto asRoot(Work work)
{
    // Only the effective ids are switched. The user id is raised first because changing the group
    // needs root, and for the same reason the group is dropped before the user on the way back. A
    // failed switch aborts, since later checks would run with the wrong ids.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (seteuid(0) != 0 || setegid(0) != 0)
        abort();
    // The result is kept across the switch back, so the work has to return a value, even if only
    // true.
    const auto result = work();
    if (setegid(gid) != 0 || seteuid(uid) != 0)
        abort();
    return result;
}

QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // Like the other limits that pass through scaled(), this one can be stretched for a slow run.
    process.waitForFinished(kelvoran::test::scaled(30000));
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

// A client on a listener of the driver that is not the started program; it
// asks what the program asks first, which an accepted intruder would be
// answered.
struct Intruder {
    // Whatever the driver sends to this socket is kept in received, which has to stay empty for a
    // connection that was refused.
    QTcpSocket socket;
    QByteArray received;

    void connectTo(quint16 port)
    {
        // Connected before the socket is opened, so no early answer is missed. The lambda refers
        // to this object, which therefore has to stay in place while the socket lives.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(kelvoran::test::scaled(5000))) {
            socket.write(">REQUEST_USERNAME\n>REQUEST_TO_TRUST_CERTIFICATE\n");
            socket.flush();
        }
    }
};

} // namespace

// The driver with the real launcher, openconnect and the real OS layer,
// started with the client's ids, against the lab's ocserv.
class TestOpenConnectDriver : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // The server's pin is stored as trusted in advance, and before the tree is given to the
        // test user, so that the new entry changes owner as well.
        trustCertificates(m_lab->configDirectory(), { m_lab->openConnectPin() });
        QVERIFY(TestUser::ownTree(m_lab->configDirectory().path()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
    }

    void cleanupTestCase() { m_lab.reset(); }

    void connectsCountsAndEndsOnce_data()
    {
        QTest::addColumn<const ConnectVia *>("connectVia");
        QTest::newRow("UDP") << ConnectVia::udp();
        QTest::newRow("TCP") << ConnectVia::tcp();
    }

    void connectsCountsAndEndsOnce()
    {
        QFETCH(const ConnectVia *, connectVia);

        // Taken with the original ids, as is the one at the end, so that both show the same view.
        const QString before = NetworkLab::snapshot();
        TemporaryHome home;
        ConfigDirectory::pointSettingsAt(m_lab->configDirectory().path());
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        // Held by pointer so that the ids can be restored before the function ends. The OS layer
        // and the driver are created after this and work with the dropped ids.
        auto user = std::make_unique<ScopedUserIds>();
        QVERIFY(user->isDropped());
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>());
        QStringList osErrors;
        connect(&os, &OsAbstraction::errorMessage,
            [&](const QString &title, const QString &info) { osErrors << title + ": " + info; });
        RecordingFrontend frontend;
        const auto handler = QSharedPointer<Recorder>::create();
        const auto parameters
            = QSharedPointer<OpenConnectConnectionParameters>::create(m_site, connectVia, false);
        auto driver = std::make_unique<OpenConnectManagementSocket>(&os,
            os.createOpenConnectInterface(), &frontend, parameters, handler, nullptr,
            m_lab->applicationDirectory().path(), OpenConnectTiming { 300 });
        // The actions have to be set before startVPN(), because the events that call them may come
        // at any time after it.
        handler->passwordAction = [&](int) {
            driver->sendUsernamePassword(NetworkLab::user(), NetworkLab::password());
        };
        // Ahead of the program's own connection, from a root process.
        Intruder early;
        qint64 launcher = 0;
        // Called with the started process. The intruder connects from here, so it reaches the
        // command port before openconnect does and must not be taken for it.
        handler->startedAction = [&](QProcess &process) {
            launcher = process.processId();
            asRoot([&] {
                early.connectTo(driver->commandPort());
                return true;
            });
        };
        driver->startVPN();

        QTRY_VERIFY2_WITH_TIMEOUT(handler->count("state CONNECTED") == 1,
            qPrintable(handler->events.join('\n') + m_lab->openConnectServerLog()), 90000);
        // The event holds the word "state", the state, the tunnel address and the server. Empty
        // fields are dropped, so four parts remain, with the addresses at 2 and 3.
        const QStringList connected
            = handler->events.filter("state CONNECTED").first().split(' ', Qt::SkipEmptyParts);
        QCOMPARE(connected.size(), 4);
        QVERIFY2(QHostAddress(connected[2])
                     .isInSubnet(QHostAddress::parseSubnet(NetworkLab::openConnectNetwork())),
            qPrintable(connected[2]));
        QCOMPARE(connected[3], NetworkLab::openConnectServer());
        // The pushed name server reaches the handlers with the tunnel's device.
        QVERIFY2(!handler->events
                      .filter(QRegularExpression("^up .*TUNDEV=kelvoran-oc;.*foreign_option_1=DNS "
                          + QRegularExpression::escape(NetworkLab::vpnResolver())))
                      .isEmpty(),
            qPrintable(handler->events.filter("up ").join('\n')));
        // The four /2 routes together cover all of IPv4 and are more specific than the default
        // route, which can stay. The server needs its own route through the provider's gateway, or
        // the tunnel's packets would be sent into the tunnel.
        const QString routes = run("ip", { "-4", "route" });
        for (const QString &route :
            QStringList { "0.0.0.0/2 dev kelvoran-oc", "64.0.0.0/2 dev kelvoran-oc",
                "128.0.0.0/2 dev kelvoran-oc", "192.0.0.0/2 dev kelvoran-oc",
                NetworkLab::openConnectServer() + " via " + NetworkLab::ispGateway() })
            QVERIFY2(routes.contains(route), qPrintable(route + "\n" + routes));

        // Traffic crosses the tunnel and is counted.
        const int counted = handler->count("bytecount");
        QTRY_VERIFY(handler->count("bytecount") > counted);
        const QString first = handler->events.filter("bytecount").last();
        int exitCode = -1;
        // The exit code and the output are packed into one string, since asRoot returns a single
        // value. "0 PING ..." is split again at its first blank.
        const QString pinged = asRoot([] {
            int code = -1;
            const QString output
                = run("ping", { "-c", "3", "-i", "0.2", "-W", "2", NetworkLab::target() }, &code);
            return QString::number(code) + ' ' + output;
        });
        exitCode = pinged.section(' ', 0, 0).toInt();
        QVERIFY2(exitCode == 0, qPrintable(pinged));
        // Counts arrive at intervals, so the test waits for one that differs from the first. Parts
        // 1 and 2 of the event are the two counters, and both have to have grown.
        QTRY_VERIFY(handler->events.filter("bytecount").last() != first);
        const QStringList a = first.split(' ');
        const QStringList b = handler->events.filter("bytecount").last().split(' ');
        QVERIFY2(b[1].toULongLong() > a[1].toULongLong() && b[2].toULongLong() > a[2].toULongLong(),
            qPrintable(first + " -> " + b.join(' ')));

        // Nobody else gets in while the program is managed.
        Intruder during;
        // This connection comes while the program's own is in use. It has to be closed without an
        // answer, just like the early one.
        during.connectTo(driver->commandPort());
        QTRY_COMPARE(during.socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(early.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(early.received + during.received, QByteArray());
        // Both intruders asked for a user name. A single password event shows that their requests
        // were not handled.
        QCOMPARE(handler->count("connected"), 1);
        QCOMPARE(handler->count("password"), 1);

        driver->sendSigTerm();
        QTRY_COMPARE_WITH_TIMEOUT(handler->count("terminated"), 1, 30000);
        QVERIFY(!driver->isRunning());
        // Nothing may be reported after the end, so "terminated" has to be the last event as well
        // as the only one of its kind.
        QCOMPARE(handler->events.last(), QString("terminated"));
        QCOMPARE(handler->count("failedToStart"), 0);
        QVERIFY2(log.text().contains("OPENCONNECT") || launcher > 0, "no program ran");
        QVERIFY2(osErrors.isEmpty(), qPrintable(osErrors.join('\n')));
        QCOMPARE(frontend.calls.size(), 0);
        // Neither credential may appear in the log. The password is searched for without outer
        // blanks, so it is also found where they were cut off.
        for (const QString &secret : { NetworkLab::user(), NetworkLab::password().trimmed() })
            QVERIFY2(!log.text().contains(secret), qPrintable(secret));
        // The driver goes first, still under the dropped ids. Only then are the ids restored and
        // the network compared; an empty difference means that no route, device or setting in the
        // snapshot has changed.
        driver.reset();
        user.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // A restarted ocserv has lost the session: the program reports the loss,
    // tries to get back and gives up; the run ends once with its reason and
    // leaves nothing behind.
    void restartedServerEndsTheRun()
    {
        const QString before = NetworkLab::snapshot();
        TemporaryHome home;
        ConfigDirectory::pointSettingsAt(m_lab->configDirectory().path());
        QVERIFY(TestUser::ownTree(home.path()));
        auto user = std::make_unique<ScopedUserIds>();
        LinuxAbstractionImpl os(std::make_unique<LinuxNetworkProtectionFactory>());
        RecordingFrontend frontend;
        const auto handler = QSharedPointer<Recorder>::create();
        const auto parameters = QSharedPointer<OpenConnectConnectionParameters>::create(
            m_site, ConnectVia::udp(), false);
        auto driver = std::make_unique<OpenConnectManagementSocket>(&os,
            os.createOpenConnectInterface(), &frontend, parameters, handler, nullptr,
            m_lab->applicationDirectory().path(), OpenConnectTiming { 300 });
        handler->passwordAction = [&](int) {
            driver->sendUsernamePassword(NetworkLab::user(), NetworkLab::password());
        };
        driver->startVPN();
        QTRY_VERIFY_WITH_TIMEOUT(handler->count("state CONNECTED") == 1, 90000);
        // The server belongs to root, so the ids are restored for the restart and dropped again
        // before the driver's reaction is awaited.
        user.reset();
        QVERIFY(m_lab->restartOpenConnectServer());
        user = std::make_unique<ScopedUserIds>();
        // The lab loses the server as a crash would: the closed connection is
        // noticed at once.
        QTRY_VERIFY2_WITH_TIMEOUT(
            handler->count("terminated") == 1, qPrintable(handler->events.join('\n')), 90000);
        // A copy, so that the checks below work on a list that no longer changes.
        const QStringList events = handler->events;
        // The trailing blanks belong to the event, whose remaining fields are empty, and the
        // search needs the exact text. If it is missing, the index is -1 and the check below
        // fails.
        const int lost = events.indexOf("state RECONNECTING   ");
        QVERIFY2(lost > events.indexOf(events.filter("state CONNECTED").first()),
            qPrintable(events.join('\n')));
        // The server's refusal of the session, not the give-up after it.
        QCOMPARE(events.mid(events.size() - 2),
            QStringList({ "fatal Got inappropriate HTTP CONNECT response: HTTP/1.1 401 Cookie is "
                          "not acceptable",
                "terminated" }));
        // Still one: the attempts to get back must not have been reported as a new connection.
        QCOMPARE(handler->count("state CONNECTED"), 1);
        driver.reset();
        user.reset();
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    KelvoranServerSite m_site;
};

KELVORAN_ROOT_TEST_MAIN(TestOpenConnectDriver)
#include "tst_openconnectdriver.moc"
