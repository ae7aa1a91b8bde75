/*
 * Runs the driver with a real OpenVPN against the lab's servers and checks the order of its
 * events, the ids involved and the ways a run can end. Each test drops to the user's ids, keeping
 * root only as the saved ids, and then makes a Run, whose handler answers the driver: it prepares
 * the command, notes the process id and sends the login. Tests replace single actions before
 * startVPN() and then wait for recorded events while the event loop runs. The lab is shared and
 * lives from initTestCase() to cleanupTestCase().
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingHandler.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "events/AbstractVpnCommand.h"
#include "events/HoldLock.h"
#include "lab/NetworkLab.h"
#include "model/ConnectVia.h"
#include "openvpn/ManagementSocket.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

using kelvoran::test::LogCapture;
using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;

namespace {

// Keeps each error message as "title: info", so a test can demand an empty list.
class RecordingOs : public NullOsAbstraction {
public:
    RecordingOs()
    {
        connect(this, &OsAbstraction::errorMessage, this,
            [this](const QString &title, const QString &info) { errors << title + ": " + info; });
    }
    QStringList errors;
};

// The uid and gid fields of a process's status file.
QStringList statusIds(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that is gone gives an empty list, which sigTermBeforeTheConnectionKills() relies
    // on.
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QStringList ids;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // simplified() turns the tabs into single blanks, so a root process gives "Uid: 0 0 0 0":
        // the real, effective, saved and file system ids.
        if (line.startsWith("Uid:") || line.startsWith("Gid:"))
            ids << QString::fromLatin1(line.simplified());
    }
    return ids;
}

// Includes the saved ids, because a saved 0 is what lets the process return to root. With uid and
// gid 1000 the text is "1000 1000 0 / 1000 1000 0".
QString ownIds()
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    getresuid(&ruid, &euid, &suid);
    getresgid(&rgid, &egid, &sgid);
    return QStringLiteral("%1 %2 %3 / %4 %5 %6")
        .arg(ruid)
        .arg(euid)
        .arg(suid)
        .arg(rgid)
        .arg(egid)
        .arg(sgid);
}

// A client on the management port that is not the started program.
struct Intruder {
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kelvoran::test::scaled(5000)))
            return false;
        // What OpenVPN asks first; an accepted intruder would be answered.
        socket.write(">HOLD:Waiting for hold release:0\n>PASSWORD:Need 'Auth' username/password\n");
        // write() only fills a buffer that the event loop would empty later; flush() sends the
        // lines now, before the caller goes on.
        socket.flush();
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        return true;
    }
};

} // namespace

// The driver with the real launcher and OpenVPN, started with the client's
// ids, against the lab's servers.
class TestOpenVpnDriver : public QObject {
    Q_OBJECT

private slots:
    // The steps build on each other: the lab is made only once the sandbox and the user are there,
    // and a failed check ends the function before the next step.
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_site = NetworkLab::site();
        QCOMPARE(m_site.serverSiteId(), NetworkLab::siteId());
    }

    // Ends the lab while the test framework is still running, not with the test object.
    void cleanupTestCase() { m_lab.reset(); }

    // The remote and the way to end are independent, so two rows cover both values of each.
    void connectsAndEndsOnce_data()
    {
        QTest::addColumn<QString>("host"); // set by a handler on the remote; empty: accepted
        QTest::addColumn<QString>("end");
        QTest::newRow("remote accepted, ended by SIGTERM") << ""
                                                           << "sigterm";
        QTest::newRow("remote changed, killed from outside") << "198.51.100.11"
                                                             << "kill";
    }

    void connectsAndEndsOnce()
    {
        QFETCH(QString, host);
        QFETCH(QString, end);

        LogCapture log;
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        Run run(*this);
        run.handler->remoteAction = [&](Remote &remote) {
            if (!host.isEmpty())
                remote.setHost(host);
        };
        // A handler that needs time holds OpenVPN back until it is done.
        run.handler->holdAction = [](Hold &hold) {
            // The lock may be deleted before the timer fires, for instance when the run ends
            // early. The QPointer is then null and nothing is released.
            QPointer<HoldLock> lock = hold.lock();
            QTimer::singleShot(kelvoran::test::scaled(100), [lock] {
                if (lock)
                    lock->release();
            });
        };
        Intruder before;
        // Replaces the action set by Run, so the process id has to be noted here again.
        run.handler->startedAction = [&](QProcess &process) {
            run.pid = process.processId();
            // Ahead of OpenVPN's own connection, from a root process.
            QVERIFY(process.waitForStarted(kelvoran::test::scaled(5000)));
            // A socket belongs to the effective uid at the time it is made, so the connection is
            // opened between the two seteuid() calls. The saved uid 0 permits the first; the
            // second lets the driver go on as the user.
            QCOMPARE(seteuid(0), 0);
            QVERIFY(before.connectTo(run.driver->managementPort()));
            QCOMPARE(seteuid(TestUser::uid()), 0);
        };
        // startedAction runs inside this call, so the process id is known and the first intruder
        // is connected when it returns.
        run.driver->startVPN();

        // Only the start ran as root.
        QCOMPARE(ownIds(),
            QStringLiteral("%1 %1 0 / %2 %2 0").arg(TestUser::uid()).arg(TestUser::gid()));
        QVERIFY(run.pid > 0);
        // All ids are root's although the driver's effective ids are the user's: OpenVPN needs
        // root to set up the tunnel device.
        QCOMPARE(statusIds(run.pid), QStringList({ "Uid: 0 0 0 0", "Gid: 0 0 0 0" }));

        QTRY_VERIFY2_WITH_TIMEOUT(!run.handler->events.filter("state CONNECTED").isEmpty(),
            qPrintable(run.handler->events.join('\n') + '\n' + m_lab->serverLog("udp")), 20000);
        QVERIFY(QByteArray(m_lab->serverLog("udp") + m_lab->serverLog("tcp"))
                    .contains("Username/Password authentication succeeded"));
        // The name resolves to either server; a changed host is used as it is.
        const QStringList servers
            = host.isEmpty() ? NetworkLab::serverAddresses() : QStringList { host };
        const QString connected = run.handler->events.filter("state CONNECTED").first();
        // The first address is the one inside the tunnel, the second the server's. Only the second
        // is compared: in the row with the changed host it must be 198.51.100.11.
        const QRegularExpressionMatch match
            = QRegularExpression("^state CONNECTED SUCCESS (198\\.51\\.100\\.\\d+) (\\S+)$")
                  .match(connected);
        QVERIFY2(match.hasMatch() && servers.contains(match.captured(2)), qPrintable(connected));
        // The up event may arrive after CONNECTED, hence the wait. The anchored pattern keeps
        // other events that merely contain "up" out of the count.
        QTRY_COMPARE(run.handler->events.filter(QRegularExpression("^up ")).size(), 1);
        const QString up = run.handler->events.filter(QRegularExpression("^up ")).first();
        QVERIFY2(QRegularExpression("^up tun\\d+ 198\\.51\\.100\\.\\d+$").match(up).hasMatch(),
            qPrintable(up));

        // The events of a run in their order: the remote answered before the
        // start, the hold before the login.
        QStringList order = run.handler->events;
        // Repeated events are reduced to their first occurrence, and the filter then keeps only
        // kinds whose order is fixed. It is case-sensitive and anchored, so "state CONNECTED" does
        // not pass as "connected".
        order.removeDuplicates();
        order
            = order.filter(QRegularExpression("^(prepare|started|connected|hold|password|remote)"));
        QCOMPARE(order,
            QStringList({ "prepare", "remote " + NetworkLab::serverName() + " 1194 udp", "started",
                "connected", "hold first", "password 0" }));

        // A client while OpenVPN is managed, as the user.
        Intruder during;
        QVERIFY(during.connectTo(run.driver->managementPort()));
        QTRY_COMPARE(during.socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(before.socket.state(), QAbstractSocket::UnconnectedState);
        // Both intruders sent a hold and a password request. Neither got a byte back, and the
        // counts of 1 below show that the handler saw only OpenVPN's own connection and request.
        QCOMPARE(before.received + during.received, QByteArray());
        QCOMPARE(run.handler->count("connected"), 1);
        QCOMPARE(run.handler->count("password"), 1);

        if (end == "sigterm") {
            run.driver->sendSigTerm();
        } else {
            // The target's ids are all root's, so the signal needs effective uid 0. The driver is
            // not told and has to notice the end by itself.
            QCOMPARE(seteuid(0), 0);
            kill(pid_t(run.pid), SIGKILL);
            QCOMPARE(seteuid(TestUser::uid()), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(run.handler->count("terminated"), 1, 15000);
        QVERIFY(!run.driver->isRunning());
        // The end is reported in full before this event: nothing may follow "terminated", and
        // "disconnected" has come once by then.
        QCOMPARE(run.handler->events.last(), QString("terminated"));
        QCOMPARE(run.handler->count("disconnected"), 1);
        QCOMPARE(run.os.errors, QStringList());
        // OpenVPN's own output included, the credentials never reach the log.
        QVERIFY(log.text().contains("OpenVPN mgmt message: >PASSWORD:Need"));
        QVERIFY(log.text().contains("OPENVPN STDOUT: "));
        // The text with the quote is looked for both plain and with a backslash before the quote,
        // as quoted arguments are written on the management interface. A search for one form would
        // miss the other.
        for (const QString &secret :
            { NetworkLab::user(), QStringLiteral("lab\"pass"), QStringLiteral("lab\\\"pass") })
            QVERIFY2(!log.text().contains(secret), qPrintable(secret));
    }

    // A handler that aborts the hold stops OpenVPN before it logs in.
    void abortedHoldEndsTheRun()
    {
        // Only the server's login lines count: a previous run's closing lines,
        // which name the user too, may still be arriving.
        const QByteArray login = "Username/Password authentication";
        // The log carries over from earlier runs, so the count is compared with itself: with 2
        // login lines before the start there must still be 2 at the end.
        const int logins = m_lab->serverLog("udp").count(login);
        ScopedUserIds user;
        Run run(*this);
        run.handler->holdAction = [](Hold &hold) { hold.lock()->abort(); };
        run.driver->startVPN();
        QTRY_COMPARE_WITH_TIMEOUT(run.handler->count("terminated"), 1, 15000);
        // No password event appears, and the run ends without any signal from the test.
        QCOMPARE(run.handler->events,
            QStringList({ "prepare", "remote " + NetworkLab::serverName() + " 1194 udp", "started",
                "connected", "hold first", "disconnected", "terminated" }));
        QCOMPARE(m_lab->serverLog("udp").count(login), logins);
    }

    // Killing needs root too: OpenVPN runs as root.
    void sigTermBeforeTheConnectionKills()
    {
        ScopedUserIds user;
        Run run(*this);
        run.driver->startVPN();
        // The test does not run the event loop between the two calls, so the signal is requested
        // before the driver has handled a management connection.
        run.driver->sendSigTerm();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.handler->count("failedToStart"), 0);
        // The process may vanish between the check for the file and the reading of it; an empty
        // list from statusIds() covers that moment.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/status").arg(run.pid))
            || statusIds(run.pid).isEmpty());
    }

    void destructionEndsOpenVpnAtOnce()
    {
        ScopedUserIds user;
        // Held by a pointer so that the test chooses when the destructor runs, while the ids are
        // still dropped.
        auto run = std::make_unique<Run>(*this);
        run->driver->startVPN();
        QTRY_VERIFY_WITH_TIMEOUT(run->handler->count("hold first") == 1, 15000);
        const qint64 pid = run->pid;
        // This second reference keeps the recorded events readable after the run is gone.
        const QSharedPointer<RecordingHandler> handler = run->handler;
        const int events = handler->events.size();
        QElapsedTimer timer;
        timer.start();
        run.reset();
        QVERIFY2(timer.elapsed() < kelvoran::test::scaled(5000),
            qPrintable(QString::number(timer.elapsed())));
        // A killed process stays listed in /proc until its parent has collected it, so the
        // destructor must have waited for the end, not just sent a signal.
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)));
        // Gives events that are still queued their chance to arrive; none may reach the handler
        // any more.
        QCoreApplication::processEvents();
        QCOMPARE(handler->events.size(), events);
    }

private:
    // A driver on the lab's UDP server, logging in as the lab user.
    struct Run {
        explicit Run(TestOpenVpnDriver &test)
            : driver(std::make_unique<ManagementSocket>(&os,
                QSharedPointer<OpenVpnConnectionParameters>::create(test.m_site, ConnectVia::udp(),
                    "AES-256-GCM", NetworkLab::udpPort(), QList<int> { NetworkLab::udpPort() },
                    "SHA512", 0, 0, 0, false),
                handler, nullptr, test.m_lab->applicationDirectory().path()))
        {
            handler->prepareAction = [](AbstractVpnCommand &command) {
                command.setCipherOptions(BackendOpenVpnConfigCipher(
                    "AES-256-GCM", NetworkLab::udpPort(), "SHA512", "ta.key", "", "", "", 0));
                // Without these two switches OpenVPN would neither ask about the remote nor report
                // the tunnel, and the "remote" and "up" events would be missing.
                command.enableRemoteQuery();
                command.enableUpDownNotification();
            };
            // The lambdas hold this, so a Run must stay where it was made and cannot be copied or
            // moved.
            handler->startedAction = [this](QProcess &process) { pid = process.processId(); };
            handler->passwordAction = [this](int) {
                driver->sendUsernamePassword(NetworkLab::user(), NetworkLab::password());
            };
        }

        // The order of the members matters: driver is built with &os and handler, so both come
        // before it. On destruction driver goes first, while the two still exist.
        RecordingOs os;
        QSharedPointer<RecordingHandler> handler = QSharedPointer<RecordingHandler>::create();
        std::unique_ptr<ManagementSocket> driver;
        qint64 pid = 0;
    };

    std::unique_ptr<NetworkLab> m_lab;
    KelvoranServerSite m_site;
};

KELVORAN_ROOT_TEST_MAIN(TestOpenVpnDriver)
#include "tst_openvpndriver.moc"
