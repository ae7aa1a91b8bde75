/*
 * Runs the openconnect launcher against a VPN server in a private network lab and checks the whole
 * life of a session: login, script runs, traffic counts, loss of the server and the ways it can
 * end. A scripted client plays the application's part: it listens on two local ports, answers the
 * requests that arrive on the command channel, sets up the tunnel when a script run asks for it,
 * and records what it received. Tests wait on those records and look at the processes through
 * /proc. Further tests start the launcher with altered files or arguments and expect a refusal
 * before openconnect runs. One lab is shared by all tests, so changes to it have to be undone
 * after each.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/NetworkLab.h"
#include "lab/SystemFileOverride.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::SystemFileOverride;
using kelvoran::test::TestUser;

namespace {

const QString server = NetworkLab::openConnectServer();
const QString target = NetworkLab::target();

// Returns standard output and error together. Callers use that in two ways: ping is judged by its
// exit code, while the "ip" commands of scriptRun count as successful when they print nothing.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kelvoran::test::scaled(30000));
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

// A script run as ScriptedClient records it: "REASON kelvoran-oc <server>
// <address of the pool> <the pool's mask>".
bool isTunnelRun(const QString &run, const QString &reason)
{
    const QStringList fields = run.split(' ');
    return fields.size() == 5 && fields[0] == reason && fields[1] == "kelvoran-oc"
        && fields[2] == server
        && QHostAddress(fields[3]).isInSubnet(
            QHostAddress::parseSubnet(NetworkLab::openConnectNetwork()))
        && fields[4] == "255.255.255.192";
}

// The client's side of the two channels, as a script: it trusts one pin,
// answers with fixed credentials and does the work of "connect" with ip.
class ScriptedClient : public QObject {
public:
    // These settings are read when a request arrives, not when the launcher starts, but a test
    // should set them before start() so that no early request sees the defaults.
    QString trustedPin;
    QString givenPassword = NetworkLab::password();
    bool failConnect = false;
    // Started as the client starts it: the user's real ids, effective ids 0.
    bool withClientIds = false;
    // Entries are only appended, never removed, so an index into this list marks a point in time.
    // Tests use that to check the order of reports and to ignore older ones.
    QStringList lines; // everything received on the command channel
    QStringList runs; // "reason TUNDEV VPNGATEWAY address mask" of each script run
    QProcess launcher;

    // A failed check returns from the test function at once, so the launcher may still be running
    // here. It is killed and waited for, so that it does not run on into the next test.
    ~ScriptedClient() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(kelvoran::test::scaled(10000));
        }
    }

    // Opens both channels, then starts the launcher with their port numbers. The sockets stay null
    // until the launcher has connected, which happens later in the event loop.
    void start(NetworkLab &lab, bool tcp)
    {
        // Without a port argument the system picks a free one, so listening must come before the
        // argument list, which passes serverPort() on.
        m_command.listen(QHostAddress::LocalHost);
        m_status.listen(QHostAddress::LocalHost);
        // nextPendingConnection() returns a socket that is a child of its server, so the raw
        // pointers need no deletion here.
        connect(&m_command, &QTcpServer::newConnection, this, [this] {
            m_commandSocket = m_command.nextPendingConnection();
            connect(m_commandSocket, &QTcpSocket::readyRead, this, &ScriptedClient::read);
        });
        connect(&m_status, &QTcpServer::newConnection, this,
            [this] { m_statusSocket = m_status.nextPendingConnection(); });
        QStringList arguments {
            QString("https://%1:%2/").arg(server).arg(NetworkLab::openConnectPort()), "--verbose",
            "--kelvoran-port-cmd-fd", QString::number(m_command.serverPort()),
            "--kelvoran-port-cmd-fd-write", QString::number(m_status.serverPort()), "--script",
            lab.applicationDirectory().vpncScriptRelayPath()
        };
        if (tcp)
            arguments << "--no-dtls";
        // 172800 seconds are 48 hours, so within a test openconnect does not give up reconnecting
        // because of this limit.
        arguments << "--reconnect-timeout"
                  << "172800";
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        // Held by pointer so that the changed ids exist only when asked for, yet last until the
        // end of this function, past the start of the launcher.
        std::unique_ptr<ScopedUserIds> user;
        if (withClientIds) {
            user = std::make_unique<ScopedUserIds>();
            // After the drop only the effective ids are raised, so the real ids remain the user's.
            // The user id comes first because changing the group id needs the privilege it brings.
            // On failure nothing is started, and the test sees a launcher that is not running.
            if (!user->isDropped() || seteuid(0) != 0 || setegid(0) != 0)
                return;
        }
        // The child takes over the ids in force at this call, so it has to happen while the scoped
        // ids are still held.
        launcher.start(lab.applicationDirectory().openConnectLauncherPath(), arguments);
        launcher.waitForStarted(kelvoran::test::scaled(30000));
    }

    bool hasRun(const QString &reason) const
    {
        return std::any_of(runs.begin(), runs.end(),
            [&reason](const QString &run) { return isTunnelRun(run, reason); });
    }
    // The reply does not come back on this socket but as a KELVORANSTATS line on the command
    // channel. The launcher must have connected to the status port before this is called.
    void sendStatusRequest() { m_statusSocket->write("s\n"); }
    // Searches from the newest line backwards and returns what follows the prefix. An empty string
    // means either that no such line came or that nothing followed it.
    QString lastReport(const QString &prefix) const
    {
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(prefix))
                return lines.at(i).mid(prefix.size());
        }
        return QString();
    }
    // The last lines received, newest last: a failure message keeps only
    // its first thousand characters or so, and the end tells what happened.
    QString recentLines() const { return lines.mid(std::max(0, lines.size() - 12)).join('\n'); }
    // Gives the first match at or after the starting index, or -1. Passing the previous result as
    // the start lets a caller check that reports came in a given order.
    int indexOf(const QString &prefix, int from = 0) const
    {
        for (int i = from; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(prefix))
                return i;
        }
        return -1;
    }
    // The openconnect the launcher runs.
    qint64 programPid() const
    {
        // The kernel lists the children of the launcher's main thread, separated by blanks; the
        // first is taken, so "4711 " gives 4711. With no child, or once the launcher is gone, the
        // result is 0, so the id has to be fetched while the launcher runs.
        QFile children(QString("/proc/%1/task/%1/children").arg(launcher.processId()));
        children.open(QIODevice::ReadOnly);
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }

private:
    void answer(const QByteArray &text) { m_commandSocket->write(text + "\n\n"); }
    void read()
    {
        // Handles complete lines only. A line that arrived in part stays in the socket's buffer
        // until its end comes with a later readyRead.
        while (m_commandSocket->canReadLine()) {
            const QString line = QString::fromUtf8(m_commandSocket->readLine()).trimmed();
            lines << line;
            // Script variables arrive as progress lines, one variable each, and are collected
            // until the start line asks for the run. The name ends at the first "=", and
            // everything after it is the value, so a value may itself contain "=".
            const QString env = ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV ";
            // The pin is reported before the question is asked, so the latest report is the one in
            // question. It has to match in full for a "yes".
            if (line == ">REQUEST_TO_TRUST_CERTIFICATE")
                answer(lastReport(">VPNINFO_PROGRESS --servercert ") == trustedPin ? "yes" : "no");
            else if (line == ">REQUEST_USERNAME")
                answer(NetworkLab::user().toUtf8());
            else if (line == ">REQUEST_PASSWORD")
                answer(givenPassword.toUtf8());
            else if (line.startsWith(env))
                m_environment.insert(
                    line.mid(env.size()).section('=', 0, 0), line.mid(env.size()).section('=', 1));
            else if (line == ">VPNC_SCRIPT_START")
                scriptRun();
        }
    }
    // Does the work of one script run and answers it. The run is recorded first, so a test that
    // sees it in the list cannot conclude that the tunnel is already set up.
    void scriptRun()
    {
        const auto value = [this](const char *name) { return m_environment.value(name); };
        runs << QStringList { value("reason"), value("TUNDEV"), value("VPNGATEWAY"),
            value("INTERNAL_IP4_ADDRESS"), value("INTERNAL_IP4_NETMASK") }
                    .join(' ')
                    .trimmed();
        // Reasons other than "connect" need no work here and are answered with success,
        // "disconnect" and "reconnecting" among them.
        bool ok = true;
        if (value("reason") == "connect") {
            // The order matters: the kernel takes a route through the device only once it is up.
            // The chain stops at the first command that prints something.
            ok = !failConnect && run("ip", { "link", "set", value("TUNDEV"), "up" }).isEmpty()
                && run("ip",
                    { "addr", "add", value("INTERNAL_IP4_ADDRESS"), "peer",
                        value("INTERNAL_IP4_ADDRESS"), "dev", value("TUNDEV") })
                       .isEmpty()
                && run("ip", { "route", "add", target + "/32", "dev", value("TUNDEV") }).isEmpty();
        }
        // Cleared after each run, so that a variable the next run does not send is seen as unset
        // and not with its old value.
        m_environment.clear();
        // Sent last, so the address and the route are in place by the time the other side hears of
        // success.
        answer(ok ? ">VPNC_SCRIPT_OK" : ">VPNC_SCRIPT_FAILED");
    }

    QTcpServer m_command;
    QTcpServer m_status;
    QTcpSocket *m_commandSocket = nullptr;
    QTcpSocket *m_statusSocket = nullptr;
    QMap<QString, QString> m_environment;
};

// The state letter of /proc/PID/status, 0 when the process is gone (or a
// zombie).
char processState(qint64 pid)
{
    // /proc has no such file once the process has been reaped, so failing to open it is the normal
    // sign that it is gone.
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = status.readAll();
    const int at = text.indexOf("State:\t");
    // "State:" and the tab are seven characters, so the letter stands at offset 7, for example "T"
    // for a stopped process.
    const char state = at < 0 ? 0 : text.at(at + 7);
    // A zombie has already ended and only waits for its parent to collect it, so it counts as
    // gone. Otherwise a test could wait on a process that nobody has reaped yet.
    return state == 'Z' ? 0 : state;
}

} // namespace

class TestOpenConnectLauncher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come first: the tests below change system files, permissions and network
        // settings, which must not happen outside the sandbox.
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }
    void cleanupTestCase() { m_lab.reset(); }
    // Qt Test calls this after every test row, failed ones included. It takes back the permissions
    // that rows of refusesAndStartsNothing loosen; otherwise the launcher would refuse to start in
    // the tests that follow.
    void cleanup()
    {
        chmod("/srv", 0755);
        chmod(QFile::encodeName(m_lab->applicationDirectory().vpncScriptRelayPath()).constData(),
            0755);
    }

    void connectsCountsAndEnds_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("UDP") << false;
        QTest::newRow("TCP") << true;
    }

    // Follows one session from login to disconnect, once over UDP and once with DTLS turned off.
    // It is the test that starts the launcher with the user's real ids, as the client does.
    void connectsCountsAndEnds()
    {
        QFETCH(bool, tcp);
        ScriptedClient client;
        client.trustedPin = m_lab->openConnectPin();
        client.withClientIds = true;
        client.start(*m_lab, tcp);
        // The wait also ends when the launcher does, so an early exit fails at once with the
        // received lines and does not use up the whole minute.
        QTRY_VERIFY_WITH_TIMEOUT(
            client.hasRun("connect") || client.launcher.state() == QProcess::NotRunning, 60000);
        QVERIFY2(client.hasRun("connect"), qPrintable(client.lines.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(">VPNINFO_PROGRESS >DNS_UP END") >= 0, 10000);
        // Prefixes of lines in the order they must arrive. The address of the pool is field 3 of
        // the recorded run, and the comma after it stops a longer address with the same beginning
        // from matching.
        const QStringList order { ">VPNINFO_PROGRESS --servercert " + m_lab->openConnectPin(),
            ">REQUEST_TO_TRUST_CERTIFICATE", ">REQUEST_USERNAME", ">REQUEST_PASSWORD",
            ">VPNINFO_PROGRESS Connected as " + client.runs.last().section(' ', 3, 3) + ",",
            ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV reason=pre-init",
            ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV reason=connect",
            ">VPNINFO_PROGRESS >REMOTEIP " + server,
            ">VPNINFO_PROGRESS >DNS_0_UP " + NetworkLab::vpnResolver() };
        int at = 0;
        for (const QString &expected : order) {
            // Each search starts where the previous line was found, so a line that came too early
            // is not accepted.
            at = client.indexOf(expected, at);
            QVERIFY2(at >= 0, qPrintable(expected + "\n" + client.lines.join('\n')));
        }
        QVERIFY2(isTunnelRun(client.runs.first(), "pre-init"), qPrintable(client.runs.join('\n')));

        // The kernel separates the arguments with zero bytes, which would end the text early when
        // it is shown or searched as a string.
        const QString programLine = QString::fromUtf8([&] {
            QFile cmdline(QString("/proc/%1/cmdline").arg(client.programPid()));
            cmdline.open(QIODevice::ReadOnly);
            return cmdline.readAll().replace('\0', ' ');
        }());
        // The option must reach openconnect in the TCP row and must not appear in the UDP row.
        QCOMPARE(programLine.contains("--no-dtls"), tcp);
        // Fully root, with a fixed environment and the relay's channel only.
        const auto procFile = [&client](const char *name) {
            QFile file(QString("/proc/%1/%2").arg(client.programPid()).arg(name));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        const QByteArray status = procFile("status");
        // The four numbers are the real, effective, saved and file system ids. The launcher began
        // with the user's real ids, so zeros throughout show that it changed them before starting
        // openconnect.
        for (const char *ids : { "Uid:\t0\t0\t0\t0\n", "Gid:\t0\t0\t0\t0\n" })
            QVERIFY2(status.contains(ids), status.constData());
        // Every entry ends in a zero byte, so the split leaves an empty last element, which is
        // dropped. The order of variables is not fixed, hence the sort; it puts the relay's
        // variable second, after HOME. The size is checked before that index is used.
        QList<QByteArray> environment = procFile("environ").split('\0');
        environment.removeAll(QByteArray());
        std::sort(environment.begin(), environment.end());
        QCOMPARE(environment.size(), 5);
        QVERIFY(environment[1].startsWith("KELVORAN_VPNC_FD="));
        environment.removeAt(1);
        QCOMPARE(environment,
            (QList<QByteArray> {
                "HOME=/root", "LOGNAME=root", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "USER=root" }));

        // Asks for the traffic counts and waits for a reply that came after the request. Without
        // the remembered line count an earlier report would satisfy the wait, and the second
        // reading could equal the first.
        const auto counts = [&client]() -> QPair<quint64, quint64> {
            const int before = client.lines.count();
            client.sendStatusRequest();
            (void)QTest::qWaitFor(
                [&] { return client.indexOf(">VPNINFO_PROGRESS >KELVORANSTATS ", before) >= 0; },
                kelvoran::test::scaled(5000));
            const QStringList fields
                = client.lastReport(">VPNINFO_PROGRESS >KELVORANSTATS ").split(',');
            return qMakePair(fields.value(0).toULongLong(), fields.value(1).toULongLong());
        };
        const auto first = counts();
        int exitCode = -1;
        run("ping", { "-c", "3", "-i", "0.2", "-W", "2", target }, &exitCode);
        QCOMPARE(exitCode, 0);
        const auto second = counts();
        // Ping sends and receives through the tunnel, so both counts have to rise, whichever
        // direction each stands for.
        QVERIFY2(second.first > first.first && second.second > first.second,
            qPrintable(QString("%1,%2 -> %3,%4")
                           .arg(first.first)
                           .arg(first.second)
                           .arg(second.first)
                           .arg(second.second)));

        // Taken before the launcher is told to end, because its list of children vanishes with it.
        const qint64 program = client.programPid();
        QVERIFY(program > 0);
        client.launcher.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 20000);
        QVERIFY2(client.runs.last().startsWith("disconnect kelvoran-oc"),
            qPrintable(client.runs.join('\n')));
        QTRY_VERIFY(processState(program) == 0);
    }

    // An empty pin stands for the lab's real one, so only the first row answers "no" to the
    // certificate.
    void endsWithoutTheClient_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("failConnect");
        QTest::addColumn<QString>("last"); // the report the run ends after
        QTest::newRow("certificate not trusted") << "pin-sha256:other" << NetworkLab::password()
                                                 << false << ">REQUEST_TO_TRUST_CERTIFICATE";
        QTest::newRow("connect run failed")
            << QString() << NetworkLab::password() << true << ">VPNC_SCRIPT_START";
    }

    // The test sends no signal: the launcher has to end by itself after the refusal or the failed
    // run.
    void endsWithoutTheClient()
    {
        QFETCH(QString, pin);
        QFETCH(QString, password);
        QFETCH(bool, failConnect);
        QFETCH(QString, last);
        ScriptedClient client;
        client.trustedPin = pin.isEmpty() ? m_lab->openConnectPin() : pin;
        client.givenPassword = password;
        client.failConnect = failConnect;
        client.start(*m_lab, false);
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 60000);
        QVERIFY(client.indexOf(last) >= 0);
        // The filter matches anywhere in a run, so "disconnect ..." is caught as well as "connect
        // ...". For a refused certificate neither may occur.
        QVERIFY2(client.runs.filter("connect ").isEmpty() || failConnect,
            qPrintable(client.runs.join('\n')));
        // The failed connect run is exempt, because the program reports its connection before it
        // calls the script.
        QCOMPARE(client.indexOf(">VPNINFO_PROGRESS Connected as") >= 0 && !failConnect, false);
    }

    void wrongPasswordIsAskedAgain()
    {
        ScriptedClient client;
        client.trustedPin = m_lab->openConnectPin();
        client.givenPassword = "wrong";
        client.start(*m_lab, false);
        // Counts whole lines equal to the request. Two of them show that the rejected password led
        // to another question and not to the end of the program.
        QTRY_VERIFY_WITH_TIMEOUT(client.lines.count(">REQUEST_PASSWORD") >= 2
                || client.launcher.state() == QProcess::NotRunning,
            60000);
        QVERIFY2(client.lines.count(">REQUEST_PASSWORD") >= 2, qPrintable(client.lines.join('\n')));
        client.launcher.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 20000);
    }

    void killedLauncherLeavesNoProgram()
    {
        ScriptedClient client;
        client.trustedPin = m_lab->openConnectPin();
        client.start(*m_lab, false);
        // By this point openconnect is running, as the request comes from it, but the session is
        // not yet up.
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(">REQUEST_USERNAME") >= 0, 60000);
        const qint64 program = client.programPid();
        QVERIFY(program > 0);
        // SIGKILL cannot be caught, so the launcher gets no chance to stop its child; openconnect
        // has to end some other way.
        client.launcher.kill();
        QTRY_VERIFY_WITH_TIMEOUT(processState(program) == 0, 20000);
    }

    // A program that does not end on SIGTERM (here: a stopped one) is killed
    // once its time for the disconnect run is over.
    void stuckProgramIsKilled()
    {
        ScriptedClient client;
        client.trustedPin = m_lab->openConnectPin();
        client.start(*m_lab, false);
        QTRY_VERIFY_WITH_TIMEOUT(client.hasRun("connect"), 60000);
        const qint64 program = client.programPid();
        QVERIFY(program > 0);
        // A stopped process does not act on SIGTERM until it is continued, but SIGKILL still ends
        // it. The state is checked next, so that the launcher is not terminated before the stop
        // has taken effect.
        QCOMPARE(kill(pid_t(program), SIGSTOP), 0);
        QTRY_VERIFY(processState(program) == 'T');
        QElapsedTimer waited;
        waited.start();
        client.launcher.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 30000);
        // The lower bound shows that the launcher granted time before killing; the wait above sets
        // the upper bound of 30 seconds, before scaling.
        QVERIFY2(waited.elapsed() >= 9000, qPrintable(QString::number(waited.elapsed())));
        // The shell's convention for a process ended by a signal: 128 plus 9 gives 137.
        QCOMPARE(client.launcher.exitCode(), 128 + SIGKILL);
        QVERIFY(processState(program) == 0);
        // A stopped openconnect cannot call its script, so there is no such run to record.
        QVERIFY(!client.hasRun("disconnect"));
    }

    // The server's side lost: the program says so and has the gateway routed
    // anew; with the session kept by the server it comes back and carries
    // traffic again, with the session gone it ends after a "disconnect" run.
    void serverLossIsReported_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("connection dropped, session kept") << false;
        QTest::newRow("server restarted") << true;
    }

    void serverLossIsReported()
    {
        QFETCH(bool, restart);
        ScriptedClient client;
        client.trustedPin = m_lab->openConnectPin();
        client.start(*m_lab, false);
        QTRY_VERIFY_WITH_TIMEOUT(client.hasRun("connect"), 60000);
        // Either the server is restarted and forgets the session, or just the connection is cut.
        // The result of 1 confirms that exactly this client's connection was there to drop.
        if (restart)
            QVERIFY(m_lab->restartOpenConnectServer());
        else
            QCOMPARE(m_lab->dropOpenConnectConnections(), 1);
        // The closed connection tells the program at once; dead-peer
        // detection would take twice the server's 90 s.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return client.hasRun("reconnecting"); }, kelvoran::test::scaled(60000)),
            qPrintable(client.recentLines() + "\n" + m_lab->openConnectServerLog()));
        // The report has to come before the script's variables for that run, so that the client
        // hears of the loss before it is asked to act on it.
        const int reported = client.indexOf(">VPNINFO_PROGRESS >RECONNECTING");
        QVERIFY2(reported >= 0
                && reported
                    < client.indexOf(">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV reason=reconnecting"),
            qPrintable(client.recentLines()));
        if (restart) {
            QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 60000);
            QVERIFY2(client.hasRun("disconnect"), qPrintable(client.runs.join('\n')));
            return;
        }
        // With the session kept, "reconnect" follows "reconnecting". The launcher must still be
        // running at the end, so the same process carries the traffic again.
        QTRY_VERIFY_WITH_TIMEOUT(client.hasRun("reconnect"), 60000);
        // The run is recorded as it starts, before the program carries
        // traffic again: a loaded machine may take a moment for that.
        QString pinged;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         int exitCode = -1;
                         pinged = run("ping", { "-c", "1", "-W", "2", target }, &exitCode);
                         return exitCode == 0;
                     },
                     kelvoran::test::scaled(30000)),
            qPrintable(pinged + client.recentLines()));
        QCOMPARE(client.launcher.state(), QProcess::Running);
    }

    // Started by hand, the relay finds no launcher and changes nothing.
    void relayAloneFails()
    {
        // Starts at 0, so the check below passes only if run() stored a failure.
        int exitCode = 0;
        // The routes are compared as text before and after, which would reveal a relay that
        // changed the network before it refused.
        const QString before = run("ip", { "route" });
        const QString output
            = run(m_lab->applicationDirectory().vpncScriptRelayPath(), {}, &exitCode);
        QVERIFY(exitCode != 0);
        QVERIFY(output.contains("only openconnect's launcher may run this"));
        QCOMPARE(run("ip", { "route" }), before);
    }

    // Refused with one line and its own exit code before anything runs: no
    // openconnect (a stand-in that would leave a mark), no client connection.
    void refusesAndStartsNothing_data()
    {
        // Holds a mode and a path, such as "0775 /srv", or "user-owned" and a path, or nothing.
        // The exit codes fall into groups: 64 for missing privilege, 65 for the ownership or mode
        // of a file, 66 for an argument.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("raised"); // started with effective ids 0
        QTest::addColumn<QStringList>("changed"); // argument index, value
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString relay = QStringLiteral("/srv/vpnc-script");
        QTest::newRow("not started as root")
            << "" << false << QStringList() << 64 << "must be started with effective user id 0";
        QTest::newRow("application directory writable by its group")
            << "0775 /srv" << true << QStringList() << 65 << "/srv: writable by group or others";
        QTest::newRow("relay writable by others") << "0757 " + relay << true << QStringList() << 65
                                                  << relay + ": writable by group or others";
        QTest::newRow("openconnect owned by a user")
            << "user-owned /usr/sbin/openconnect" << true << QStringList() << 65
            << "/usr/sbin/openconnect: not owned by root";
        // Index 0 is the server's address, 1 is "--verbose" and 7 is the script's path. A change
        // to the argument list in the test shifts these numbers.
        QTest::newRow("address not https")
            << "" << true << QStringList { "0", "http://198.51.100.10:443/" } << 66
            << "not a https://HOST:PORT/ address: http://198.51.100.10:443/";
        QTest::newRow("port outside the range")
            << "" << true << QStringList { "0", "https://198.51.100.10:65536/" } << 66
            << "port outside 1-65535: 65536";
        QTest::newRow("another script")
            << "" << true << QStringList { "7", "/tmp/vpnc-script" } << 66
            << "--script: not the relay " + relay + ": /tmp/vpnc-script";
        // What openconnect's manual offers to run a program, write a file or
        // read one as root: none of it is on the launcher's fixed list.
        for (const QString &option : QStringList { "--config=/root/secret",
                 "--certificate=/root/secret", "--sslkey=/root/secret", "--cafile=/etc/shadow",
                 "--xmlconfig=/etc/shadow", "--token-secret=@/etc/shadow", "--pid-file=/etc/passwd",
                 "--csd-wrapper=/tmp/x", "--setuid=root", "--dump-http-traffic" })
            QTest::addRow("manual: %s", qPrintable(option.section('=', 0, 0)))
                << "" << true << QStringList { "1", option } << 66
                << "unexpected argument: " + option;
        // The path must match as a whole: a value that merely begins with the relay's path is
        // refused.
        QTest::newRow("a script with more after the relay")
            << "" << true << QStringList { "7", relay + " --csd-wrapper=/tmp/x" } << 66
            << "--script: not the relay " + relay + ": " + relay + " --csd-wrapper=/tmp/x";
        // What stands between the colon and the final slash is taken as the port, so the text
        // after 443 makes it invalid, as the expected message shows.
        QTest::newRow("an option inside the address")
            << "" << true << QStringList { "0", "https://198.51.100.10:443/?--script=/tmp/x/" }
            << 66 << "port outside 1-65535: 443/?--script=/tmp/x";
        QTest::newRow("an option as the host")
            << "" << true << QStringList { "0", "https://--script=/tmp/x:443/" } << 66
            << "not a host name or address: --script=/tmp/x";
    }

    void refusesAndStartsNothing()
    {
        QFETCH(QString, setup);
        QFETCH(bool, raised);
        QFETCH(QStringList, changed);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // The rows spell out paths under /srv, so they would alter the wrong place if the
        // application were installed elsewhere.
        QCOMPARE(m_lab->applicationDirectory().path(), QString("/srv"));
        QTemporaryDir records;
        const QString mark = records.filePath("started");
        // The replacement creates the mark when it runs, so the file's absence proves that
        // openconnect was not started. It is put in place before the ownership change below, which
        // therefore hits the replacement.
        const auto openConnect = SystemFileOverride::replace(
            "/usr/sbin/openconnect", "#!/bin/sh\ntouch '" + mark.toUtf8() + "'\n");
        QVERIFY(openConnect->isActive());
        const QByteArray path = QFile::encodeName(setup.section(' ', 1));
        // The mode is read as octal: "0775" becomes 509, the value chmod expects for rwxrwxr-x.
        if (setup.startsWith("user-owned"))
            QCOMPARE(chown(path.constData(), TestUser::uid(), 0), 0);
        else if (!setup.isEmpty())
            QCOMPARE(
                chmod(path.constData(), mode_t(setup.section(' ', 0, 0).toUInt(nullptr, 8))), 0);

        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QString port = QString::number(listener.serverPort());
        // The list matches what the scripted client passes, with both channels pointing at one
        // listener, so a connection to either would be noticed.
        QStringList arguments { QString("https://%1:443/").arg(server), "--verbose",
            "--kelvoran-port-cmd-fd", port, "--kelvoran-port-cmd-fd-write", port, "--script",
            m_lab->applicationDirectory().vpncScriptRelayPath(), "--reconnect-timeout", "172800" };
        if (!changed.isEmpty())
            arguments[changed[0].toInt()] = changed[1];
        QProcess launcher;
        {
            // The block limits the changed ids to the start of the launcher. The launcher object
            // lives outside it, so that the wait and the checks run after the ids are given up.
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            // What the client does around the start.
            if (raised)
                QVERIFY(seteuid(0) == 0 && setegid(0) == 0);
            launcher.start(m_lab->applicationDirectory().openConnectLauncherPath(), arguments);
            QVERIFY(launcher.waitForStarted(kelvoran::test::scaled(5000)));
        }
        QVERIFY(launcher.waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(launcher.exitCode(), exitCode);
        // The whole of standard error is compared, so a second line or a warning would fail the
        // row too.
        QCOMPARE(QString::fromLocal8Bit(launcher.readAllStandardError()),
            "openconnect launcher: " + message + "\n");
        QVERIFY(!QFile::exists(mark));
        // No waiting is needed: the launcher has already ended, so a connection it had made would
        // be queued by now.
        QVERIFY(!listener.waitForNewConnection(0));
    }

private:
    // Created in initTestCase and not with the test object, because the sandbox must be confirmed
    // before the lab is built.
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestOpenConnectLauncher)
#include "tst_openconnectlauncher.moc"
