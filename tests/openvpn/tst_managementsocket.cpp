/*
 * Runs the ManagementSocket driver with small scripts as its VPN program, while a TCP socket of
 * the test speaks the program's side of the management protocol. Run ties this together: it starts
 * the script, connects the socket, sends protocol lines and collects the driver's commands, and
 * its recording handler lists the resulting events. That order is needed, as the driver refuses a
 * connection while no program runs. The tests go through line parsing, holds, remotes,
 * credentials, restarts, and the ways a run can fail or end.
 */
#include "CredentialRows.h"
#include "FullTmpfs.h"
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingHandler.h"
#include "TestMain.h"
#include "TestTime.h"
#include "events/AbstractVpnCommand.h"
#include "events/HoldLock.h"
#include "lab/ApplicationDirectory.h"
#include "model/ConnectVia.h"
#include "openvpn/ManagementSocket.h"
#include "os/ManagementPeerCheck.h"
#include "os/linux/RootStateDirectory.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/RemoteLock.h"
#include "web/VpnCredentials.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using kelvoran::test::addControlCharacterCredentialRows;
using kelvoran::test::ApplicationDirectory;
using kelvoran::test::FullTmpfs;
using kelvoran::test::LogCapture;

namespace {

// The test's socket plays OpenVPN: every connection counts as the program's.
class AcceptAll : public ManagementPeerCheck {
public:
    bool isPeerOf(const QTcpSocket &, qint64) override { return true; }
};

class RecordingOs : public NullOsAbstraction {
public:
    RecordingOs()
    {
        // Stores each message as "title: info", the form in which the tests expect it, for example
        // "OpenVPN could not be started: " followed by the reason.
        connect(this, &OsAbstraction::errorMessage, this,
            [this](const QString &title, const QString &info) { errors << title + ": " + info; });
    }
    QStringList errors;
};

// Stand-ins for the launcher, each in its own directory of the root-owned
// application directory: one that runs until it is killed, one that refuses
// as the launcher does, and one in a directory writable by its group.
const char sleeper[] = "#!/bin/sh\nexec sleep 600\n";
// Writes down each start's arguments beside itself.
const char recorder[] = "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/arguments\"\n"
                        "exec sleep 600\n";
// startFailure() expects only what follows "openvpn launcher: " on this line as the reason the
// user reads, so the prefix has to match what the driver strips.
const char refuser[]
    = "#!/bin/sh\necho 'openvpn launcher: configuration line 4: up: not allowed' >&2\n"
      "exit 68\n";

QSharedPointer<OpenVpnConnectionParameters> parameters(
    const KelvoranServerSite &site = KelvoranServerSite())
{
    return QSharedPointer<OpenVpnConnectionParameters>::create(site, ConnectVia::udp(),
        "AES-256-GCM", 1194, QList<int> { 1194 }, QString(), 0, 0, 0, false);
}

// A site whose configuration names its server by name, as the provider's do.
KelvoranServerSite siteConfiguredIn(const QDir &directory)
{
    // The file is flushed when it goes out of scope on return. The directory must outlive the Run
    // that uses the site, so the tests declare it first. A failed write yields a default site, and
    // the test then fails for want of the "remote site-1.example" event.
    QFile file(directory.filePath("udp.ovpn"));
    if (!file.open(QIODevice::WriteOnly)
        || file.write("client\ndev tun\nproto udp\nremote site-1.example 1194\n") <= 0)
        return KelvoranServerSite();
    return KelvoranServerSite(QStringLiteral("USA"), QStringLiteral("Dallas"), false,
        QStringLiteral("udp.ovpn"), QString(), false, false, directory, {}, {}, QString(),
        GeoLocation(), ProxySettings(), true, false, false, QString(), 0, false, 0, false, 0, {},
        false, QByteArray(), false);
}

// One driver with a recording handler, and the test's socket as its program's
// management connection.
struct Run {
    explicit Run(const QString &directory, const KelvoranServerSite &site = KelvoranServerSite())
        : driver(std::make_unique<ManagementSocket>(
            &os, parameters(site), handler, std::make_unique<AcceptAll>(), directory))
    {
        // Called at each start, so after a restart pid is that of the newer program. The lambda
        // captures this, so a Run must not be copied or moved.
        handler->startedAction = [this](QProcess &process) { pid = process.processId(); };
    }

    bool start()
    {
        driver->startVPN();
        return QTest::qWaitFor(
            [this] { return driver->isRunning(); }, kelvoran::test::scaled(5000));
    }

    // Connects another socket as the program would.
    bool connect(QTcpSocket &socket)
    {
        socket.connectToHost(QHostAddress::LocalHost, driver->managementPort());
        // This is true as soon as the system has completed the TCP connection, which can be before
        // the driver accepts or refuses it.
        return socket.waitForConnected(kelvoran::test::scaled(5000));
    }

    bool connectProgram()
    {
        // Counting from the value before the call makes this work for a second connection in the
        // same run too. Waiting for the handler's event ensures that the driver manages the socket
        // before a test sends anything.
        const int before = handler->count("connected");
        return connect(peer)
            && QTest::qWaitFor(
                [&] { return handler->count("connected") > before; }, kelvoran::test::scaled(5000));
    }

    void send(const QByteArray &bytes)
    {
        peer.write(bytes);
        peer.flush();
    }

    // Commands the driver sent so far; the empty lines that only wake
    // OpenVPN are left out.
    QStringList received()
    {
        // Bytes pile up over the calls and the whole buffer is split each time, so a polling
        // comparison sees the list grow. A command that has arrived only in part shows as a
        // shorter last entry until its rest comes. A test that wants a new connection's commands
        // alone has to clear the buffer.
        buffer += peer.readAll();
        QStringList lines = QString::fromUtf8(buffer).split('\n');
        lines.removeAll(QString());
        return lines;
    }

    // The program ends as OpenVPN does on "signal SIGTERM".
    void endProgram() { kill(pid_t(pid), SIGTERM); }

    // Declared before the driver, which is given both the OS double and the handler, so they are
    // built earlier and outlive it. The peer is declared after it and closes its socket before the
    // driver goes.
    RecordingOs os;
    QSharedPointer<RecordingHandler> handler = QSharedPointer<RecordingHandler>::create();
    std::unique_ptr<ManagementSocket> driver;
    QTcpSocket peer;
    QByteArray buffer;
    // Stays 0 until the handler has seen a start. endProgram() needs it set, because kill() with
    // pid 0 signals the caller's whole process group. The scripts replace their shell by sleep
    // with exec, so this is the pid of the sleeping process itself and no child is left behind.
    qint64 pid = 0;
};

// The driver sends these at the first hold of a connection, before that hold is answered, and not
// when the connection opens. A test without a hold therefore sees none of them, and in
// remoteAnswerAndRouteChange() they follow the remote's answer.
const QStringList setupCommands { "echo on all", "state on all", "bytecount 1", "log on all",
    "verb 2" };

} // namespace

class TestManagementSocket : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_application = std::make_unique<ApplicationDirectory>();
        QVERIFY(m_application->isReady());
        QVERIFY(install("sleeper", sleeper) && install("refuser", refuser));
        QVERIFY(install("recorder", recorder));
        QVERIFY(install("writable", sleeper));
        // The script inside is the same as the sleeper's, so the refusal expected in
        // startFailure() can only come from the group's write bit on the directory.
        QCOMPARE(chmod(QFile::encodeName(directory("writable")).constData(), 0775), 0);
        QVERIFY(install("notExecutable", sleeper));
        // Takes away the execute bits that install() has set. Without any of them execve() fails
        // for root as well, with the "Permission denied" that startFailure() expects.
        QCOMPARE(
            chmod(QFile::encodeName(directory("notExecutable") + "/openvpn").constData(), 0644), 0);
    }

    void cleanupTestCase() { m_application.reset(); }

    void lineProtocol_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        // Totals after each read, not the events of that read alone: { 1, 2 } means one event
        // after the first read and one more after the second.
        QTest::addColumn<QList<int>>("eventsAfterRead");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("malformed");

        // The first read ends within "SUCCESS". Its complete BYTECOUNT line is reported at once,
        // while the start of the STATE line waits for the rest. The time and the port of the line
        // are not part of the event.
        QTest::newRow("line split over two reads")
            << QList<QByteArray> { ">BYTECOUNT:1024,2048\n>STATE:1589,CONNECTED,SUC",
                   "CESS,192.0.2.6,203.0.113.5,1194,,,\n" }
            << QList<int> { 1, 2 }
            << QStringList { "bytecount 1024 2048",
                   "state CONNECTED SUCCESS 192.0.2.6 203.0.113.5" }
            << 0;
        QTest::newRow("two lines in one read, ended by CR LF")
            << QList<QByteArray> { ">FATAL:first\r\n>FATAL:second, with a comma\r\n" }
            << QList<int> { 2 } << QStringList { "fatal first", "fatal second, with a comma" } << 0;
        // Seven lines give two events, each at its ENV,END. The second block names no gateway, so
        // its event ends in a bare space; a gateway kept from the first block would show there as
        // 198.51.100.1.
        QTest::newRow("each up/down block starts afresh")
            << QList<QByteArray> { ">UPDOWN:UP\n>UPDOWN:ENV,dev=tun0\n"
                                   ">UPDOWN:ENV,route_vpn_gateway=198.51.100.1\n>UPDOWN:ENV,END\n"
                                   ">UPDOWN:DOWN\n>UPDOWN:ENV,dev=tun1\n>UPDOWN:ENV,END\n" }
            << QList<int> { 2 } << QStringList { "up tun0 198.51.100.1", "down tun1 " } << 0;
        // A field that is present but no number is taken as 0 and the event still goes out. Such a
        // line does not count as malformed, in contrast to one that lacks a field.
        QTest::newRow("numbers that do not parse count 0")
            << QList<QByteArray> { ">BYTECOUNT:many,2048\n>REMOTE:198.51.100.7,port,udp\n" }
            << QList<int> { 2 } << QStringList { "bytecount 0 2048", "remote 198.51.100.7 0 udp" }
            << 0;
        // The cipher's name ends at the comma, so the key size is left out. The FATAL line is a
        // marker: once its event is there, the lines before it have been handled and gave nothing
        // more.
        QTest::newRow("control channel cipher, other log lines ignored")
            << QList<QByteArray> { ">LOG:1589,I,Control Channel: TLSv1.3, cipher TLSv1.3 "
                                   "TLS_AES_256_GCM_SHA384, 2048 bit RSA\n>LOG:1589,I,other\n"
                                   ">INFO:unhandled\n>FATAL:end\n" }
            << QList<int> { 2 }
            << QStringList { "cipher TLSv1.3 TLS_AES_256_GCM_SHA384", "fatal end" } << 0;
        // Each of the five lines before the FATAL marker is short of a field, the last LOG line of
        // its cipher. Each gives a warning and no event, and parsing goes on with the next line.
        QTest::newRow("fewer fields than the row names")
            << QList<QByteArray> { ">STATE:1589,CONNECTED,SUCCESS,192.0.2.6\n>BYTECOUNT:1024\n"
                                   ">REMOTE:198.51.100.7,1194\n>LOG:1589,I\n"
                                   ">LOG:1589,I,Control Channel: TLSv1.3\n>FATAL:end\n" }
            << QList<int> { 1 } << QStringList { "fatal end" } << 5;
    }

    void lineProtocol()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<int>, eventsAfterRead);
        QFETCH(QStringList, events);
        QFETCH(int, malformed);

        Run run(directory("sleeper"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        // The start and the connection have left events of their own. The row's events are counted
        // from here, and the log is captured from here too, so earlier warnings do not count as
        // malformed lines.
        const int first = run.handler->events.size();
        LogCapture log;
        for (int i = 0; i < reads.size(); ++i) {
            run.send(reads.at(i));
            // Each read is handled before the next arrives.
            QTRY_COMPARE(run.handler->events.size() - first, eventsAfterRead.at(i));
        }
        QCOMPARE(run.handler->events.mid(first), events);
        QCOMPARE(log.lines(QtWarningMsg).filter("malformed management line").size(), malformed);
    }

    // Holds and failed logins count per connection; a second connection
    // while one is managed is closed unread and the first goes on.
    void countersBelongToOneConnection()
    {
        Run run(directory("sleeper"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        // Two refused logins come before the request, so the handler is asked with a count of 2.
        // The two holds are each answered, but the setup commands go out only once.
        run.send(">HOLD:Waiting for hold release:0\n>HOLD:Waiting for hold release:0\n"
                 ">PASSWORD:Verification Failed: 'Auth'\n>PASSWORD:Verification Failed: 'Auth'\n"
                 ">PASSWORD:Need 'Auth' username/password\n");
        QTRY_COMPARE(run.handler->count("password"), 1);
        QTRY_COMPARE(
            run.received(), setupCommands + QStringList({ "hold release", "hold release" }));

        QTcpSocket intruder;
        QVERIFY(run.connect(intruder));
        intruder.write(">FATAL:from the intruder\n");
        QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);

        run.peer.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("disconnected"), 1);
        QVERIFY(run.connectProgram());
        // Without this the first connection's commands would stay in front of the second's. The
        // comparison below then shows that the setup commands are sent anew for each connection.
        run.buffer.clear();
        run.peer.write(
            ">HOLD:Waiting for hold release:0\n>PASSWORD:Need 'Auth' username/password\n");
        QTRY_COMPARE(run.handler->count("password"), 2);
        QCOMPARE(
            run.handler->events.filter("password"), QStringList({ "password 2", "password 0" }));
        // By now the driver has handled later lines of the managed connection, so the second
        // socket's FATAL line was dropped and is not merely late.
        QCOMPARE(run.handler->count("fatal"), 0);
        QTRY_COMPARE(run.received(), setupCommands + QStringList { "hold release" });
        // Two connections were opened and one of them closed, but the program still runs, and a
        // closed connection alone does not end the run.
        QCOMPARE(run.handler->count("terminated"), 0);
    }

    // Bytes a closed connection left unfinished do not start the next one's line.
    void newConnectionStartsWithAnEmptyBuffer()
    {
        Run run(directory("sleeper"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">FATAL:unfinished");
        run.peer.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("disconnected"), 1);
        QVERIFY(run.connectProgram());
        // With the old bytes kept, the driver would read ">FATAL:unfinished>FATAL:whole" as one
        // line. That also gives a single fatal event, which is why the text is compared and not
        // just the count.
        run.send(">FATAL:whole\n");
        QTRY_COMPARE(run.handler->count("fatal"), 1);
        QCOMPARE(run.handler->events.filter("fatal"), QStringList { "fatal whole" });
    }

    void holdWaitsForItsLocks_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QStringList>("answer");
        QTest::newRow("released") << false << QStringList { "hold release" };
        QTest::newRow("aborted") << true << QStringList { "signal SIGTERM" };
    }

    void holdWaitsForItsLocks()
    {
        QFETCH(bool, abort);
        QFETCH(QStringList, answer);

        Run run(directory("sleeper"));
        QPointer<HoldLock> lock;
        // Taking a lock inside the handler keeps the hold open after the handler returns. The lock
        // belongs to the hold; the QPointer turns null if it is deleted.
        run.handler->holdAction = [&](Hold &hold) { lock = hold.lock(); };
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">HOLD:Waiting for hold release:0\n");
        QTRY_VERIFY(lock);
        // The remote's answer shows that nothing answered the hold before it.
        run.send(">REMOTE:198.51.100.7,1194,udp\n");
        QTRY_COMPARE(run.received(), setupCommands + QStringList { "remote ACCEPT" });
        abort ? lock->abort() : lock->release();
        QTRY_COMPARE(run.received(), setupCommands + QStringList { "remote ACCEPT" } + answer);
    }

    void remoteAnswerAndRouteChange_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("answer");
        QTest::newRow("unchanged") << ""
                                   << "remote ACCEPT";
        QTest::newRow("changed by a handler") << "198.51.100.11"
                                              << "remote MOD 198.51.100.11 1194 udp";
    }

    // A default-route change offers the last answered remote again and sends
    // nothing; nothing happens before the first answer or while one is pending.
    void remoteAnswerAndRouteChange()
    {
        QFETCH(QString, host);
        QFETCH(QString, answer);

        Run run(directory("sleeper"));
        QPointer<RemoteLock> pending;
        // False for the first remote, which is therefore answered as soon as the handler returns.
        // Set to true later, it leaves each further offer open until its lock is released.
        bool holdBack = false;
        run.handler->remoteAction = [&](Remote &remote) {
            if (!host.isEmpty())
                remote.setHost(host);
            if (holdBack)
                pending = remote.lock();
        };
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.driver->onDefaultRouteChanged();
        QCOMPARE(run.handler->count("remote"), 0);

        run.send(">REMOTE:198.51.100.7,1194,udp\n");
        QTRY_COMPARE(run.received(), QStringList { answer });
        const QString answered
            = QStringLiteral("remote %1 1194 udp").arg(host.isEmpty() ? "198.51.100.7" : host);

        holdBack = true;
        run.driver->onDefaultRouteChanged();
        // Checked without any wait: the offer is made within the call itself. It carries the host
        // as the handler last set it, not the one OpenVPN had named.
        QCOMPARE(run.handler->events.last(), answered);
        run.driver->onDefaultRouteRestored();
        run.driver->onDefaultRouteLost();
        // The answered remote and the pending offer make two. The two route calls just before
        // added none, since the offer was still open.
        QCOMPARE(run.handler->count("remote"), 2);
        pending->release();
        // With the lock released, a route change offers the remote again. This third offer stays
        // pending, and the hold below is answered all the same.
        run.driver->onDefaultRouteRestored();
        QCOMPARE(run.handler->count("remote"), 3);
        // Whatever the offers had sent would arrive before the hold's answer.
        run.send(">HOLD:Waiting for hold release:0\n");
        // Seven is one remote answer, five setup commands and one hold release. An answer sent for
        // a mere offer would come before the hold's and raise the count.
        QTRY_COMPARE(run.received().size(), 7);
        QCOMPARE(run.received(),
            QStringList { answer } + setupCommands + QStringList { "hold release" });
    }

    void remoteAnswerWakesOpenVpnAfterItsSecond_data()
    {
        QTest::addColumn<bool>("lateAnswer");
        QTest::newRow("answer within the second") << false;
        QTest::newRow("answer after the second") << true;
    }

    // OpenVPN leaves its remote query only on a line that comes after the
    // whole second following the one it asked in: an answer given within
    // that second is followed by one empty line just after it, and a later
    // answer by none.
    void remoteAnswerWakesOpenVpnAfterItsSecond()
    {
        QFETCH(bool, lateAnswer);

        Run run(directory("sleeper"));
        QPointer<RemoteLock> pending;
        run.handler->remoteAction = [&](Remote &remote) {
            if (lateAnswer)
                pending = remote.lock();
        };
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        // Early in a second, so that the answer comes within it however slow the machine.
        QVERIFY(QTest::qWaitFor([] { return QDateTime::currentMSecsSinceEpoch() % 1000 < 100; },
            kelvoran::test::scaled(2000)));
        const qint64 asked = QDateTime::currentMSecsSinceEpoch();
        // Rounds up to the next whole second in milliseconds: asked at 12050 gives (12 + 1) * 1000
        // = 13000.
        const qint64 secondEnd = (asked / 1000 + 1) * 1000;
        run.send(">REMOTE:198.51.100.7,1194,udp\n");
        if (lateAnswer) {
            QTRY_VERIFY(pending);
            // The answer is held back until 100 ms after the second has ended, so it clearly falls
            // in the next one.
            QVERIFY(QTest::qWaitFor(
                [&] { return QDateTime::currentMSecsSinceEpoch() > secondEnd + 100; },
                kelvoran::test::scaled(3000)));
            pending->release();
        }
        QTRY_VERIFY(run.peer.bytesAvailable() > 0);
        // Read from the socket directly, since received() drops empty lines and these are what the
        // test is about. The answer must come alone, without the empty line behind it.
        QCOMPARE(run.peer.readAll(), QByteArray("remote ACCEPT\n"));
        if (lateAnswer) {
            // The wait is longer than a second, so an empty line put off to the end of the current
            // second would still be seen.
            QVERIFY(!QTest::qWaitFor(
                [&] { return run.peer.bytesAvailable() > 0; }, kelvoran::test::scaled(1500)));
            return;
        }
        // Checks the test's own premise: the answer has arrived within the second in which the
        // remote was asked. Otherwise no empty line would be due and the wait below would mislead.
        QVERIFY(QDateTime::currentMSecsSinceEpoch() < secondEnd);
        QVERIFY(QTest::qWaitFor(
            [&] { return run.peer.bytesAvailable() > 0; }, kelvoran::test::scaled(3000)));
        const qint64 woken = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(run.peer.readAll(), QByteArray("\n"));
        // The lower bound matters most: an empty line sent before the second is over does not wake
        // OpenVPN. The upper bound keeps the connection from standing idle for long.
        QVERIFY2(woken >= secondEnd && woken < secondEnd + kelvoran::test::scaled(400),
            qPrintable(QString::number(woken - secondEnd)));
        // One empty line is all that may come; a timer that repeats each second would show within
        // this wait.
        QVERIFY(!QTest::qWaitFor(
            [&] { return run.peer.bytesAvailable() > 0; }, kelvoran::test::scaled(1200)));
    }

    void firstRemoteIsAnsweredBeforeTheStart_data()
    {
        QTest::addColumn<bool>("afterHold");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("arguments");

        const QString asked = "remote site-1.example 1194 udp";
        // The handler changes only the host. The port and the protocol are those of the
        // configuration written by siteConfiguredIn().
        const QString given = "--remote 198.51.100.11 1194 udp";
        QTest::newRow("answered at once")
            << false << "at once" << QStringList { "prepare", asked, "started" } << given;
        QTest::newRow("answered once a handler is ready")
            << false << "later" << QStringList { "prepare", asked, "started" } << given;
        QTest::newRow("refused by a handler")
            << false << "abort" << QStringList { "prepare", asked, "terminated" } << QString();
        QTest::newRow("stopped while a handler gets ready")
            << false << "stop" << QStringList { "prepare", asked, "terminated" } << QString();
        // The handlers are not asked before the start, so the program is told to query its remote
        // instead. No remote event follows, because this test never connects as the program.
        QTest::newRow("answered after the first hold")
            << true << "at once" << QStringList { "prepare", "started" }
            << "--management-query-remote";
    }

    // The handlers answer the configuration's first remote before the program
    // starts, which gets the answer instead of a query; a refusal or a stop
    // while they work ends the run without a program.
    void firstRemoteIsAnsweredBeforeTheStart()
    {
        QFETCH(bool, afterHold);
        QFETCH(QString, answer);
        QFETCH(QStringList, events);
        QFETCH(QString, arguments);

        QTemporaryDir configuration;
        // The recorder appends to one file that all tests share, so what an earlier row wrote has
        // to go before the lines are counted.
        QFile::remove(directory("recorder") + "/arguments");
        Run run(directory("recorder"), siteConfiguredIn(QDir(configuration.path())));
        run.handler->prepareAction = [&](AbstractVpnCommand &command) {
            command.enableRemoteQuery();
            if (afterHold)
                command.answerRemoteAfterHold();
        };
        QPointer<RemoteLock> pending;
        run.handler->remoteAction = [&](Remote &remote) {
            remote.setHost("198.51.100.11");
            if (answer != "at once")
                pending = remote.lock();
        };
        run.driver->startVPN();
        if (answer != "at once") {
            // Set without a wait: startVPN() has asked the handlers by the time it returns. The
            // open lock is now all that keeps the program from being started.
            QVERIFY(pending);
            QVERIFY(!QTest::qWaitFor(
                [&] { return run.handler->count("started") > 0; }, kelvoran::test::scaled(200)));
            QVERIFY(!run.driver->isRunning());
            if (answer == "later")
                pending->release();
            else if (answer == "abort")
                pending->abort();
            else
                run.driver->sendSigTerm();
        }
        QTRY_VERIFY(run.handler->count("started") + run.handler->count("terminated") == 1);
        // A lock released after the stop comes too late and must not start a program. The wait
        // that follows would catch such a start as an event too many.
        if (answer == "stop" && pending)
            pending->release();
        QVERIFY(!QTest::qWaitFor([&] { return run.handler->events.size() > events.size(); },
            kelvoran::test::scaled(200)));
        QCOMPARE(run.handler->events, events);
        if (arguments.isEmpty()) {
            QVERIFY(!run.driver->isRunning());
            QVERIFY(!QFile::exists(directory("recorder") + "/arguments"));
            return;
        }
        // The started event says that the process runs, not that its script has written the line
        // yet, hence the polling.
        QTRY_COMPARE(recordedArguments().size(), 1);
        const QString line = recordedArguments().first();
        QVERIFY2(line.contains(arguments), qPrintable(line));
        QCOMPARE(line.contains("--management-query-remote"), afterHold);
        // The space after the option keeps others that begin alike, such as --remote-cert-tls,
        // from matching.
        QCOMPARE(line.contains("--remote "), !afterHold);
    }

    void reconnectRestartsTheProgramAskingForItsRemote_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("stopMidway");
        QTest::newRow("restarted") << false << false;
        QTest::newRow("restarted after a refused login") << true << false;
        QTest::newRow("stopped while the program ends") << false << true;
    }

    // A program given its remote cannot be asked for the next one: on its
    // reconnect it ends, unreported, and one that asks takes its place, with
    // the credentials the first was given, or, when they were refused, asking
    // the handlers with the failures counted; a stop meanwhile ends the run.
    void reconnectRestartsTheProgramAskingForItsRemote()
    {
        QFETCH(bool, refused);
        QFETCH(bool, stopMidway);

        QTemporaryDir configuration;
        QFile::remove(directory("recorder") + "/arguments");
        Run run(directory("recorder"), siteConfiguredIn(QDir(configuration.path())));
        // The handlers may answer before the start here, so the first program gets its remote on
        // the command line. That is the case in which a reconnect needs a new program.
        run.handler->prepareAction
            = [](AbstractVpnCommand &command) { command.enableRemoteQuery(); };
        run.handler->remoteAction = [](Remote &remote) { remote.setHost("198.51.100.11"); };
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword("lab user", "secret"); };
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        const QString cause = refused ? "auth-failure" : "connection-reset";
        // The failure comes before the RECONNECTING line, so the driver already knows on the
        // reconnect whether the credentials it holds were refused.
        run.send(">HOLD:Waiting for hold release:0\n>PASSWORD:Need 'Auth' username/password\n"
            + QByteArray(refused ? ">PASSWORD:Verification Failed: 'Auth'\n" : "")
            + ">STATE:1589,RECONNECTING," + cause.toUtf8() + ",,,,,\n");
        const QStringList credentials { "username \"Auth\" \"lab user\"",
            "password \"Auth\" \"secret\"" };
        QTRY_COMPARE(run.received(),
            setupCommands + QStringList { "hold release" } + credentials
                + QStringList { "signal SIGTERM" });
        // This only writes to the socket; the driver reads the line when the event loop next runs,
        // after a stop requested just below. That is why the stopped run reports the EXITING
        // state, while the restarted run keeps it to itself.
        run.send(">STATE:1590,EXITING,SIGTERM,,,,,\n");
        if (stopMidway)
            run.driver->sendSigTerm();
        // Kept here because the second start overwrites run.pid.
        const qint64 first = run.pid;
        // Ended only once its recorder has written its line.
        QTRY_COMPARE(recordedArguments().size(), 1);
        run.endProgram();
        run.peer.disconnectFromHost();
        // An empty field still leaves its separating space, so the state events end in blanks: two
        // after the cause for the missing addresses, three after EXITING, which is reported
        // without a reason.
        const QStringList before { "prepare", "remote site-1.example 1194 udp", "started",
            "connected", "hold first", "password 0", "state RECONNECTING " + cause + "  ",
            "disconnected" };
        if (stopMidway) {
            // The program's end is the tunnel's now.
            QTRY_COMPARE(run.handler->count("terminated"), 1);
            // The last entry, "disconnected", is taken off and added again so that the EXITING
            // state can stand before it.
            QCOMPARE(run.handler->events,
                before.mid(0, before.size() - 1)
                    + QStringList({ "state EXITING   ", "disconnected", "terminated" }));
            return;
        }
        QTRY_COMPARE(run.handler->count("started"), 2);
        QTRY_VERIFY(run.driver->isRunning());
        QVERIFY(run.pid != first);
        QTRY_COMPARE(recordedArguments().size(), 2);
        QVERIFY(recordedArguments().at(1).contains("--management-query-remote"));
        QVERIFY(!recordedArguments().at(1).contains("--remote "));

        QTcpSocket second;
        QVERIFY(run.connect(second));
        // Asks for everything at once. In the row without a refusal the password request is
        // answered although the handler's list gains no password event: the driver uses the
        // credentials it was given for the first program.
        second.write(">HOLD:Waiting for hold release:0\n"
                     ">PASSWORD:Need 'Auth' username/password\n"
                     ">REMOTE:site-1.example,1194,udp\n");
        QByteArray sent;
        // Ten line ends are five setup commands, the hold release, two credential lines, the
        // remote's answer and the empty line that wakes OpenVPN afterwards. Each poll adds to
        // sent, so parts that arrive separately are kept.
        QTRY_VERIFY((sent += second.readAll()).count('\n') >= 10);
        QCOMPARE(QString::fromUtf8(sent).split('\n', Qt::SkipEmptyParts),
            setupCommands + QStringList { "hold release" } + credentials
                + QStringList({ "remote MOD 198.51.100.11 1194 udp" }));
        // The hold is not marked as first this time: the run goes on with a second program. After
        // a refusal the handlers are asked with one failure counted, at index 3, between the hold
        // and the remote.
        QStringList after { "started", "connected", "hold", "remote site-1.example 1194 udp" };
        if (refused)
            after.insert(3, "password 1");
        QCOMPARE(run.handler->events, before + after);
    }

    // Credentials travel escaped and are never logged, nor are auth tokens.
    void credentialsAreSentEscapedAndNeverLogged()
    {
        Run run(directory("sleeper"));
        const QString user = QStringLiteral("lab user");
        // The blanks at both ends must survive, and the quote and the backslash each get a
        // backslash in front: pa"ss\word travels as pa\"ss\\word.
        const QString password = QStringLiteral(" pa\"ss\\word ");
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword(user, password); };
        LogCapture log;
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        // FATAL:sync is a marker. When its event is there, the three PASSWORD lines have been
        // handled and whatever they log has been logged. No hold is sent, so the commands compared
        // below are the credentials alone.
        run.send(">PASSWORD:Need 'Auth' username/password\n"
                 ">PASSWORD:Auth-Token:tokensecret\n>PASSWORD:Verification Failed: 'Auth'\n"
                 ">FATAL:sync\n");
        QTRY_COMPARE(run.handler->count("fatal"), 1);
        QTRY_COMPARE(run.received(),
            QStringList(
                { "username \"Auth\" \"lab user\"", "password \"Auth\" \" pa\\\"ss\\\\word \"" }));
        // The store keeps the values as they were entered; the escaping belongs to the management
        // protocol only.
        QCOMPARE(storedVpnCredentials().username, user);
        QCOMPARE(storedVpnCredentials().password, password);
        const QString text = log.text();
        // The password is looked for both as entered and escaped, since the command sent holds the
        // second form and QDebug escapes quotes in a QString as well.
        for (const QString &secret : { QStringLiteral("lab user"), QStringLiteral("pa\"ss"),
                 QStringLiteral("pa\\\"ss"), QStringLiteral("tokensecret") })
            QVERIFY2(!text.contains(secret), qPrintable(secret));
        // Leaving the secrets out must not silence the messages: each kind is still logged once,
        // with the keyword that tells what it was.
        for (const char *keyword : { "Need", "Auth-Token", "Verification Failed" })
            QCOMPARE(log.lines()
                         .filter(QStringLiteral("OpenVPN mgmt message: >PASSWORD:") + keyword)
                         .size(),
                1);
    }

    void controlCharacterStopsTheRun_data() { addControlCharacterCredentialRows(); }

    void controlCharacterStopsTheRun()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, named);

        Run run(directory("sleeper"));
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword(user, password); };
        LogCapture log;
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">PASSWORD:Need 'Auth' username/password\n");
        // Neither credential line is sent, not even the one without a control character: the stop
        // is the only command of this connection.
        QTRY_COMPARE(run.received(), QStringList { "signal SIGTERM" });
        QCOMPARE(run.os.errors,
            QStringList { "Credentials can not be sent to OpenVPN: The VPN " + named
                + " contains a control character." });
        // contains() is true for an empty string, so the shared rows must give both a user and a
        // password.
        for (const QString &secret : { user, password })
            QVERIFY(!log.text().contains(secret));
    }

    // One termination per run, after the later of the connection's close and
    // the program's end, whichever comes first.
    void terminationComesOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("killed before the program connects") << "sigterm before connection";
        QTest::newRow("connection closed, then the program ends") << "close first";
        QTest::newRow("program ends, then the connection closes") << "end first";
    }

    void terminationComesOnce()
    {
        QFETCH(QString, how);

        Run run(directory("sleeper"));
        QVERIFY(run.start());
        if (how == "sigterm before connection") {
            // There is no management connection to send "signal SIGTERM" over, so the stop has to
            // reach the process itself. With no connection to wait for, its end alone completes
            // the run, and no connected or disconnected event appears.
            run.driver->sendSigTerm();
            QTRY_COMPARE(run.handler->count("terminated"), 1);
            QCOMPARE(run.handler->events, QStringList({ "prepare", "started", "terminated" }));
            return;
        }
        QVERIFY(run.connectProgram());
        if (how == "close first") {
            run.peer.disconnectFromHost();
            QTRY_COMPARE(run.handler->count("disconnected"), 1);
            QVERIFY(run.driver->isRunning());
            // Half of the end is there: the connection is gone, the program is not. A termination
            // reported now would leave a live program behind a run that counts as over.
            QCOMPARE(run.handler->count("terminated"), 0);
            run.endProgram();
        } else {
            run.endProgram();
            QTRY_VERIFY(!run.driver->isRunning());
            // The opposite half: the program has ended while its connection is still open, and
            // what it sent last could still be unread. The termination waits for the close.
            QCOMPARE(run.handler->count("terminated"), 0);
            run.peer.disconnectFromHost();
        }
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.handler->events,
            QStringList({ "prepare", "started", "connected", "disconnected", "terminated" }));
    }

    // Without a running program every connection is refused unread.
    void noProgramNoConnection()
    {
        // The run is never started, yet the driver already listens, so the connection itself
        // succeeds and is closed afterwards. The empty event list shows that neither the
        // connection nor its line got to the handler.
        Run run(directory("sleeper"));
        QTcpSocket early;
        QVERIFY(run.connect(early));
        early.write(">FATAL:early\n");
        QTRY_COMPARE(early.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(run.handler->events, QStringList());
    }

    void startFailure_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing program") << "missing"
                                         << "/srv/missing/openvpn: No such file or directory";
        QTest::newRow("directory writable by its group")
            << "writable"
            << "/srv/writable: writable by group or others";
        QTest::newRow("launcher refusal") << "refuser"
                                          << "configuration line 4: up: not allowed";
        QTest::newRow("program not executable")
            << "notExecutable"
            << "/srv/notExecutable/openvpn: execve: Permission denied";
        // The handler has told the user why: the driver adds nothing.
        QTest::newRow("a handler refuses the start") << "recorder" << QString();
    }

    // Nothing runs: one failed start, the reason for the user, no termination.
    void startFailure()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);

        Run run(directory(program));
        // An empty reason selects the row in which the handler refuses. Its program could run, so
        // the failed start is due to the refusal alone.
        if (reason.isEmpty())
            run.handler->prepareAction = [](AbstractVpnCommand &command) { command.refuseStart(); };
        run.driver->startVPN();
        QTRY_COMPARE(run.handler->count("failedToStart"), 1);
        QVERIFY(!run.driver->isRunning());
        // One entry must be left of both kinds: a failed start is reported once and is not
        // followed by a termination.
        QCOMPARE(run.handler->events.filter(QRegularExpression("failedToStart|terminated")),
            QStringList { "failedToStart" });
        QCOMPARE(run.os.errors,
            reason.isEmpty() ? QStringList()
                             : QStringList { "OpenVPN could not be started: " + reason });
        if (reason.isEmpty())
            QCOMPARE(run.handler->events, QStringList({ "prepare", "failedToStart" }));
    }

    // A program whose record cannot be kept is ended at once: after a crash
    // of the client nothing would end it. Its end ends the run; the user
    // reads why.
    void unrecordedProgramIsEnded()
    {
        Run run(directory("sleeper"));
        // The directory for the record is full before the program starts, so writing the record
        // fails with ENOSPC, the error named at the end of the message.
        FullTmpfs full(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
        QVERIFY2(full.isFull(), qPrintable(full.failure()));
        run.driver->startVPN();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QVERIFY(!run.driver->isRunning());
        // There is no started event, although a program did run for a moment: the handlers hear of
        // a start only once its record is kept. They still get the termination.
        QCOMPARE(run.handler->events, QStringList({ "prepare", "terminated" }));
        QCOMPARE(run.os.errors.size(), 1);
        // Only the beginning and the end are compared, as the file's name stands between them. The
        // error text comes from strerror(), so it matches in whatever language the system uses.
        QVERIFY2(run.os.errors[0].startsWith("OpenVPN could not be started: could not keep a "
                                             "record of the program: cannot write /run/kelvoran/")
                && run.os.errors[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(run.os.errors[0]));
    }

private:
    QString directory(const QString &name) const { return m_application->path() + '/' + name; }

    QStringList recordedArguments() const
    {
        // Until the script has written, the file does not exist and the list is empty, which lets
        // a test poll for its size. One entry stands for one start.
        QFile file(directory("recorder") + "/arguments");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    bool install(const QString &name, const char *script)
    {
        // The result of mkdir() is not looked at, since opening the file fails if the directory is
        // missing. The permissions are set in full, as 0755, and so do not depend on the umask:
        // everyone may run the program, and only its owner may change it.
        QDir(m_application->path()).mkdir(name);
        QFile file(directory(name) + "/openvpn");
        return file.open(QIODevice::WriteOnly) && file.write(script) > 0
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    std::unique_ptr<ApplicationDirectory> m_application;
};

KELVORAN_ROOT_TEST_MAIN(TestManagementSocket)
#include "tst_managementsocket.moc"
