#include "CredentialRows.h"
#include "FullTmpfs.h"
#include "LogCapture.h"
#include "OpenConnectFixture.h"
#include "OpenConnectOutput.h"
#include "RecordingOsAbstraction.h"
#include "RecordingPeers.h"
#include "SiteMembers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "events/HandlerList.h"
#include "lab/ApplicationDirectory.h"
#include "model/ConnectVia.h"
#include "openvpn/LegacySignalsHandler.h"
#include "os/linux/RootChildProcess.h"
#include "os/linux/RootStateDirectory.h"
#include "protection/linux/LinuxTunInterface.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/RemoteLock.h"
#include "tunnels/openconnect/OpenConnectCommand.h"
#include "web/LifeCycleClient.h"
#include "web/VpnCredentials.h"
#include "web/WebConfigSource.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kelvoran::test::addControlCharacterCredentialRows;
using kelvoran::test::ApplicationDirectory;
using kelvoran::test::FullTmpfs;
using kelvoran::test::LogCapture;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::startupStep;
using kelvoran::test::TestUser;
using namespace openconnecttest;

namespace {

const QString server = QStringLiteral("198.51.100.10");
const QString pin = QStringLiteral("pin-sha256:bGFiIHNlcnZlcg==");

// Stand-ins for the launcher, each in its own directory of the root-owned
// application directory: one that runs until it is stopped and says on its
// standard error when that was an orderly SIGTERM, one that refuses as the
// launcher does, and one in a directory writable by its group.
const char runner[] = "#!/bin/sh\n"
                      "trap 'echo ended by SIGTERM >&2; kill $child; exit 0' TERM\n"
                      "sleep 600 & child=$!\nwait\n";
// Writes down the user ids it runs with ("real effective saved file-system")
// and its environment, sorted, one line each.
const char recorder[] = "#!/usr/bin/python3\n"
                        "with open('/proc/self/status') as f:\n"
                        "    ids = [l.split()[1:] for l in f if l.startswith('Uid:')][0]\n"
                        "with open('/proc/self/environ', 'rb') as f:\n"
                        "    env = sorted(v.decode() for v in f.read().split(b'\\0') if v)\n"
                        "with open('%1', 'w') as f:\n"
                        "    f.write('\\n'.join([' '.join(ids)] + env) + '\\n')\n";
// The expected user message in startFailure() is "argument 3: refused" without the "openconnect
// launcher: " in front, so the driver has to take the reason from standard error and drop that
// prefix.
const char refuser[] = "#!/bin/sh\necho 'openconnect launcher: argument 3: refused' >&2\nexit 66\n";

// The test's sockets play the program; whether they count as its own is the
// test's choice.
class SwitchablePeerCheck : public ManagementPeerCheck {
public:
    explicit SwitchablePeerCheck(const bool &refuse) : m_refuse(refuse) { }
    bool isPeerOf(const QTcpSocket &, qint64) override { return !m_refuse; }

private:
    // Kept as a reference, not a copy: the driver owns the check once it is constructed, and a
    // test still changes the answer afterwards by setting Run::refuse. The flag therefore has to
    // outlive the driver.
    const bool &m_refuse;
};

// Adds two things to the recorded OS calls: the error messages meant for the user, and a switch
// that makes the gateway route fail.
class RecordingOs : public RecordingOsAbstraction {
public:
    RecordingOs()
    {
        // Title and text are joined by a colon, the form the tests compare, as in "OpenConnect can
        // not be started: argument 3: refused".
        connect(this, &OsAbstraction::errorMessage, this,
            [this](const QString &title, const QString &info) { errors << title + ": " + info; });
    }
    // Refused as ip refuses it, when asked to.
    bool protectRouteToHost(const QHostAddress &host) override
    {
        RecordingOsAbstraction::protectRouteToHost(host);
        if (refuseProtection)
            emit errorMessage("Route can not be added", "Operation not permitted");
        return !refuseProtection;
    }
    QStringList errors;
    bool refuseProtection = false;
};

// "real effective saved" user and group ids of this process.
QString currentIds()
{
    // The saved ids are read as well because they alone show whether a process running as the user
    // can still become root. While the ids are dropped the text is "uid uid 0 / gid gid 0".
    uid_t uid[3];
    gid_t gid[3];
    getresuid(&uid[0], &uid[1], &uid[2]);
    getresgid(&gid[0], &gid[1], &gid[2]);
    return QStringLiteral("%1 %2 %3 / %4 %5 %6")
        .arg(uid[0])
        .arg(uid[1])
        .arg(uid[2])
        .arg(gid[0])
        .arg(gid[1])
        .arg(gid[2]);
}

// Web clients that are never asked anything here.
struct QuietClients {
    // LegacySignalsHandler is created with both clients, so a Run has to hold them although no
    // test makes a request through them.
    LifeCycleClient lifeCycle { nullptr, "Kelvoran", SemanticVersion(), "", "", QString() };
    WebConfigSource configSource { nullptr, "Kelvoran", SemanticVersion(), "" };
};

// One driver with a recording handler list, frontend and OS layer, and the
// test's sockets as the program's two channels.
struct Run {
    explicit Run(const QString &directory, OpenConnectTiming timing = { 100 })
    {
        SiteMembers members;
        members.configDir = QDir(ConfigDirectory::fixturePath("site-record-config"));
        members.listedForOpenConnect = true;
        parameters = QSharedPointer<OpenConnectConnectionParameters>::create(
            members.site(), ConnectVia::udp(), false);
        // The recorder comes first in the list. The driver shares the list rather than getting its
        // contents, so reportToFrontend() can still append a handler after the driver was
        // constructed.
        handlers->append(handler);
        driver = std::make_unique<OpenConnectManagementSocket>(&os,
            QSharedPointer<VpnInterface>(new LinuxTunInterface(&os)), &frontend, parameters,
            handlers, std::make_unique<SwitchablePeerCheck>(refuse), directory, timing);
        handler->startedAction = [this](QProcess &process) { pid = process.processId(); };
    }

    // The engine's handler that hands a fatal error on to the frontend.
    void reportToFrontend()
    {
        // Call this before start(), or the handler misses the first events. Without it a fatal
        // error stops at the recorder, while errors the driver raises itself still reach the
        // frontend, as the refused login in lineProtocol() shows.
        handlers->append(QSharedPointer<LegacySignalsHandler>::create(frontend, os,
            clients.lifeCycle, clients.configSource, parameters, FireAndForgetSink()));
    }

    // True once the process runs, which says nothing yet about the channels. The wait turns the
    // event loop, so the driver can handle the process's signals meanwhile.
    bool start()
    {
        driver->startVPN();
        return QTest::qWaitFor(
            [this] { return driver->isRunning(); }, kelvoran::test::scaled(5000));
    }
    bool connectProgram()
    {
        // Both ports are read while their listeners are open. A port reads 0 once its connection
        // was accepted, and the wait below takes that as the sign that the status channel is up.
        const quint16 statusPort = driver->statusPort();
        command.connectToHost(QHostAddress::LocalHost, driver->commandPort());
        status.connectToHost(QHostAddress::LocalHost, statusPort);
        // A connected socket only means that the kernel finished the handshake. The driver accepts
        // the connection and checks the peer when its event loop turns, so the last wait is what
        // proves that both channels are in use.
        return command.waitForConnected(kelvoran::test::scaled(5000))
            && status.waitForConnected(kelvoran::test::scaled(5000))
            && QTest::qWaitFor(
                [this] { return handler->count("connected") == 1 && driver->statusPort() == 0; },
                kelvoran::test::scaled(5000));
    }
    // The flush hands the bytes to the kernel at once, but several sends may still reach the
    // driver as a single read. A test that needs separate reads has to turn the event loop between
    // them, as lineProtocol() does.
    void send(const QByteArray &bytes)
    {
        command.write(bytes);
        command.flush();
    }
    // Everything sent before is handled once the marker's event arrives.
    bool sync()
    {
        // Lines are handled in order, and a >KELVORANERR line goes to the handlers at once, so its
        // "fatal sync" event proves that everything before it was processed. Counting from the
        // present number lets a test synchronize repeatedly. The marker stays in the raw event
        // list; eventsSince() and frontendReports() filter it out.
        const int before = handler->count("fatal sync");
        send(">VPNINFO_PROGRESS >KELVORANERR sync\n");
        return QTest::qWaitFor(
            [&] { return handler->count("fatal sync") > before; }, kelvoran::test::scaled(5000));
    }
    // The program ends when told to, and its channel closes with it.
    bool endsAfterStop()
    {
        if (!QTest::qWaitFor([this] { return !driver->isRunning(); }, kelvoran::test::scaled(5000)))
            return false;
        command.disconnectFromHost();
        return QTest::qWaitFor(
            [this] { return handler->count("terminated") == 1; }, kelvoran::test::scaled(5000));
    }
    // Pass the size of the event list taken earlier, usually right after connectProgram(), to
    // leave out the events of the start.
    QStringList eventsSince(int first) const
    {
        QStringList events = handler->events.mid(first);
        events.removeAll("fatal sync");
        return events;
    }
    // What the driver sent on the command channel, the empty lines kept.
    QByteArray received()
    {
        // Reading drains the socket, so the bytes are collected. Polling macros can thus call this
        // repeatedly and compare the whole output of the run each time.
        commandBytes += command.readAll();
        return commandBytes;
    }
    // "error MESSAGE" and "fatal MESSAGE", in the order the frontend got them.
    QStringList frontendReports() const
    {
        QStringList reports;
        for (const auto &call : frontend.calls) {
            if (call.text == "error" || call.text == "fatal")
                reports << startupStep(call);
        }
        reports.removeAll("fatal sync");
        return reports;
    }
    // Each entry is "message | informative text", without the fatal errors. An error without an
    // informative text therefore ends in " | ".
    QStringList frontendErrors() const
    {
        QStringList errors;
        for (const auto &call : frontend.calls) {
            if (call.text == "error")
                errors << call.json.value("message").toString() + " | "
                        + call.json.value("informative-text").toString();
        }
        return errors;
    }

    // Members are destroyed in reverse order. What the driver refers to, such as this flag, the OS
    // layer and the frontend, has to stay declared above it so that it is still alive when the
    // driver's destructor ends the program.
    bool refuse = false;
    RecordingOs os;
    RecordingFrontend frontend;
    QuietClients clients;
    QSharedPointer<Recorder> handler = QSharedPointer<Recorder>::create();
    QSharedPointer<HandlerList> handlers = QSharedPointer<HandlerList>::create();
    QSharedPointer<OpenConnectConnectionParameters> parameters;
    std::unique_ptr<OpenConnectManagementSocket> driver;
    QTcpSocket command;
    QTcpSocket status;
    QByteArray commandBytes;
    // Stays 0 until the started event. A kill() with process id 0 signals the caller's whole
    // process group, so use this only in a run whose program was started.
    qint64 pid = 0;
};

// The informative text of this error is empty, hence the bare separator at the end; see
// frontendErrors().
const QString loginFailed = QStringLiteral("Login Failed. Please try to connect again. | ");

// What the system openconnect printed in the fixture.
QByteArray capturedOutput(const QString &fixture)
{
    // A fixture that cannot be opened gives no bytes. launcherReads() then returns an empty list,
    // which whatTheFrontendIsTold() rejects before it starts a run.
    QFile file(ConfigDirectory::fixturePath("openconnect-output/" + fixture + ".txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pin of the server's certificate the program showed; every capture
// makes a new certificate.
QString capturedPin(const QString &fixture)
{
    // Takes the first "--servercert" value in the capture. A capture that ended before the
    // certificate was shown gives an empty string.
    static const QRegularExpression pin("--servercert (\\S+)");
    return pin.match(QString::fromLatin1(capturedOutput(fixture))).captured(1);
}

// What the launcher sends for the program's output captured in the fixture:
// one read for each stretch that ends where the program waits for an answer.
QList<QByteArray> launcherReads(const QString &fixture)
{
    // The program prints a prompt without a line end and then waits, so a stretch has to end right
    // behind the prompt. "A\nUsername:B\n" is cut into bytes 0 to 11 and 11 to 13. The same
    // translator gets the stretches in order, like the output of one run.
    const QByteArray output = capturedOutput(fixture);
    static const QRegularExpression question("(Username:|Password:|anything else to view: )");
    OpenConnectOutput translator;
    QList<QByteArray> reads;
    int from = 0;
    // Latin-1 turns each byte into exactly one character, so the match positions are also byte
    // offsets into the output; a UTF-8 decoding would shift them after the first non-ASCII
    // character. The stretch after the last prompt runs to the end, and a prompt at the very end
    // leaves no empty stretch behind.
    for (auto it = question.globalMatch(QString::fromLatin1(output)); from < output.size();) {
        const int to = it.hasNext() ? it.next().capturedEnd() : output.size();
        QByteArray read;
        for (const std::string &line : translator.feed(output.mid(from, to - from).toStdString()))
            read += QByteArray::fromStdString(line) + '\n';
        // A stretch that the translator turns into no lines is kept as an empty read, so the list
        // still has one entry for each point where the program waits.
        reads << read;
        from = to;
    }
    return reads;
}

} // namespace

class TestOpenConnectManagement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_application = std::make_unique<ApplicationDirectory>();
        QVERIFY(m_application->isReady());
        QVERIFY(install("runner", runner) && install("refuser", refuser));
        QVERIFY(install("writable", runner));
        // The programs inside are the same as the runner's, so the directory's group write
        // permission alone decides that the start fails. Unlike the mode of a new directory,
        // chmod() is not reduced by the umask.
        QCOMPARE(chmod(QFile::encodeName(directory("writable")).constData(), 0775), 0);
    }

    void init()
    {
        // Qt calls init() before each data row too, so a trustStep() row that removes the
        // signature or changes the list does not affect the next row.
        m_config = std::make_unique<ConfigDirectory>();
        m_config->write("openconnect.json",
            QString(R"({ "serverSites": { "USA": { "Dallas": { "servers": ["%1"],
                "protocols": ["UDP", "TCP"], "ports": [443] } } } })")
                .arg(server)
                .toUtf8());
        trustCertificates(*m_config, { "pin-sha256:other", pin });
        // credentialsAreSentOnceEachAndNeverLogged() leaves a user name and password stored. Tests
        // that count requests to the handlers depend on starting with nothing stored.
        clearVpnCredentials();
    }

    void cleanup() { m_config.reset(); }
    void cleanupTestCase() { m_application.reset(); }

    // Each element of "reads" is delivered on its own. Events and errors are compared as complete
    // lists, whereas a row's log lines only have to occur somewhere in the log.
    void lineProtocol_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("states from the first report to the tunnel")
            << QList<QByteArray> { ">VPNINFO_PROGRESS Connected to HTTPS on 198.51.100.10 with "
                                   "ciphersuite (TLS1.3)\n>VPNINFO_PROGRESS CSTP connected. DPD "
                                   "90, Keepalive 32400\n" }
            << QStringList { "state CONNECTING   ", "state CONNECTING   ", "state WAIT   ",
                   "state AUTH   ", "state GET_CONFIG   ", "state ASSIGN_IP n/a  ",
                   "state ADD_ROUTES   " }
            << QStringList() << QStringList();
        // The first read ends inside ">VPNINFO_PRO", so the driver has to keep the unfinished line
        // until the rest arrives. The carriage return must not stick to the last value:
        // "1500,300\r" is still 1500 and 300.
        QTest::newRow("split read, two lines in one read, CR LF")
            << QList<QByteArray> { ">VPNINFO_PROGRESS >KELVORANSTATS 1500,300\r\n>VPNINFO_PRO",
                   "GRESS >RECONNECTING\r\n" }
            << QStringList { "bytecount 1500 300", "state RECONNECTING   " } << QStringList()
            << QStringList();
        // The protocol version gains a "v", and the key exchange is cut to its first word:
        // "ECDHE-RSA-SECP256R1" with "AES-256-GCM" becomes "ECDHE-AES-256-GCM". The DTLS report
        // drops its middle part, "PSK", altogether.
        QTest::newRow("the two cipher reports")
            << QList<QByteArray> { ">VPNINFO_PROGRESS CSTP Ciphersuite: "
                                   "(TLS1.2)-(ECDHE-RSA-SECP256R1)-(AES-256-GCM)\n"
                                   ">VPNINFO_PROGRESS Established DTLS connection (using "
                                   "GnuTLS). Ciphersuite (DTLS1.2)-(PSK)-(AES-256-GCM).\n" }
            << QStringList { "cipher TLSv1.2 ECDHE-AES-256-GCM", "dtls DTLSv1.2 AES-256-GCM" }
            << QStringList() << QStringList();
        // The two END lines before INIT raise nothing, yet the server reported before INIT is
        // kept, and each of the two END lines after it raises one "up". The option number is the
        // server's index plus one: index 0 is "n/a" and is left out, so index 1 arrives as
        // foreign_option_2 with no foreign_option_1.
        QTest::newRow("name servers reach the handlers only after the block's start")
            << QList<QByteArray> { ">VPNINFO_PROGRESS >DNS_UP END\n>VPNINFO_PROGRESS >DNS_0_UP "
                                   "n/a\n>VPNINFO_PROGRESS >DNS_1_UP 198.51.100.129\n"
                                   ">VPNINFO_PROGRESS >DNS_UP END\n>VPNINFO_PROGRESS >DNS_UP "
                                   "INIT\n>VPNINFO_PROGRESS >DNS_UP END\n>VPNINFO_PROGRESS "
                                   ">DNS_UP END\n" }
            << QStringList { "up foreign_option_2=DNS 198.51.100.129",
                   "up foreign_option_2=DNS 198.51.100.129" }
            << QStringList { "Push DNS from VPN" } << QStringList();
        // sync() depends on this path: its marker is such an error.
        QTest::newRow("a program error goes to the handlers at once")
            << QList<QByteArray> { ">VPNINFO_PROGRESS >KELVORANERR the relay failed\n" }
            << QStringList { "fatal the relay failed" } << QStringList() << QStringList();
        QTest::newRow("a refused login is told, the run goes on") << QList<QByteArray> {
            ">VPNINFO_PROGRESS Got HTTP response: HTTP/1.1 401 Authentication failed\n"
        } << QStringList() << QStringList() << QStringList { loginFailed };
        // A line without the progress prefix is logged whole, one with it is logged without the
        // prefix. The failed reconnect counts as unhandled, so it does not become the run's last
        // error; terminationComesOnce() relies on that.
        QTest::newRow("lines that match nothing are logged")
            << QList<QByteArray> { ">INFO:hello\n>VPNINFO_PROGRESS Got CONNECT response: "
                                   "HTTP/1.1 200 CONNECTED\n>VPNINFO_PROGRESS Failed to reconnect "
                                   "to host 198.51.100.10\n" }
            << QStringList()
            << QStringList { "unhandled message: >INFO:hello",
                   "unhandled info progress: Got CONNECT response: HTTP/1.1 200 CONNECTED",
                   "unhandled info progress: Failed to reconnect to host 198.51.100.10" }
            << QStringList();
        // A cipher report needs three parts and a traffic report two fields. "(TLS1.2)-(AES)" has
        // two parts, and an empty report still counts as one because splitting an empty text gives
        // one empty piece.
        QTest::newRow("short reports raise nothing and nothing is read past them")
            << QList<QByteArray> { ">VPNINFO_PROGRESS CSTP Ciphersuite: (TLS1.2)-(AES)\n"
                                   ">VPNINFO_PROGRESS Established DTLS connection (DTLS1.2)\n"
                                   ">VPNINFO_PROGRESS >KELVORANSTATS 1500\n>VPNINFO_PROGRESS\n"
                                   ">VPNINFO_PROGRESS CSTP Ciphersuite:\n" }
            << QStringList()
            << QStringList { "malformed cipher report with 2 parts",
                   "malformed DTLS cipher report with 1 parts",
                   "malformed traffic report with 1 field",
                   "unhandled info progress: ", "malformed cipher report with 1 parts" }
            << QStringList();
    }

    void lineProtocol()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, events);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, errors);

        Run run(directory("runner"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        const int first = run.handler->events.size();
        LogCapture log;
        for (const QByteArray &read : reads) {
            run.send(read);
            // Each read arrives on its own.
            QVERIFY(run.command.bytesToWrite() == 0
                || run.command.waitForBytesWritten(kelvoran::test::scaled(5000)));
            // Lets the driver read these bytes before the next ones are written. Otherwise both
            // halves of the split line could arrive as one read and the row would no longer test
            // the joining.
            QCoreApplication::processEvents();
        }
        QVERIFY(run.sync());
        QCOMPARE(run.eventsSince(first), events);
        for (const QString &line : logged)
            QVERIFY2(log.lines().contains(line), qPrintable(line + "\n" + log.text()));
        QCOMPARE(run.frontendErrors(), errors);
        // Malformed and unknown lines, and even a refused login, must not end the run by
        // themselves.
        QVERIFY(run.driver->isRunning());
    }

    // CONNECTED comes as soon as the program has its address and the script
    // run that brings the tunnel up was answered, in either order, once per
    // such run and with both addresses; nothing waits a fixed time.
    void connectedState_data()
    {
        // A step that starts with ">" is sent as it is. Others are script runs, written as the
        // reason and the expected answer, such as "connect OK". "connected" is the number of
        // CONNECTED states after all steps.
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<int>("connected");
        const QByteArray address
            = ">VPNINFO_PROGRESS Connected as 203.0.113.200, with SSL connected\n";
        const QByteArray cstp = ">VPNINFO_PROGRESS CSTP connected. DPD 90\n";
        QTest::newRow("script, then address") << QList<QByteArray> { "connect OK", address } << 1;
        QTest::newRow("address, then script") << QList<QByteArray> { address, "connect OK" } << 1;
        QTest::newRow("address without a script run") << QList<QByteArray> { address } << 0;
        QTest::newRow("refused script") << QList<QByteArray> { address, "connect FAILED" } << 0;
        QTest::newRow("address reported twice")
            << QList<QByteArray> { "connect OK", address, address } << 1;
        QTest::newRow("first CSTP report has no address")
            << QList<QByteArray> { cstp, "connect OK" } << 0;
        // "connect" and the address give the first CONNECTED. The CSTP report after the loss names
        // no address, so the second one, on the "reconnect" run, has to use the address from
        // before. The next row stops ahead of that run and stays at one.
        QTest::newRow("reconnect") << QList<QByteArray> { "connect OK", address, "reconnecting OK",
            cstp, "reconnect OK" } << 2;
        QTest::newRow("reconnect not yet laid")
            << QList<QByteArray> { "connect OK", address, "reconnecting OK", cstp } << 1;
    }

    void connectedState()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(int, connected);

        Run run(directory("runner"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">VPNINFO_PROGRESS >REMOTEIP 198.51.100.10\n");
        const QByteArray env = ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV ";
        int answers = 0;
        for (const QByteArray &step : steps) {
            if (step.startsWith(">")) {
                run.send(step);
                continue;
            }
            // "connect FAILED" gives the reason "connect" and makes the OS layer refuse the
            // gateway route, which is how the script run comes to fail.
            const QList<QByteArray> words = step.split(' ');
            run.os.refuseProtection = words[1] == "FAILED";
            run.send(env + "reason=" + words[0] + "\n" + env + "TUNDEV=kelvoran-oc\n" + env
                + "VPNGATEWAY=" + server.toUtf8() + "\n" + env
                + "INTERNAL_IP4_ADDRESS=203.0.113.200\n" + env
                + "INTERNAL_IP4_NETMASK=255.255.255.192\n>VPNC_SCRIPT_START\n");
            ++answers;
            // Each script run has to be answered before the next step, or the order that the row
            // describes would be lost. The pattern matches both the OK and the FAILED answer.
            QTRY_COMPARE(run.received().count(">VPNC_SCRIPT_"), answers);
        }
        // A refused script run ends the program, but the test's command socket stays open, so the
        // marker still gets through in that row too.
        QVERIFY(run.sync());
        // Each event is counted by its name. The two spaces in the full text below enclose the
        // empty field between the state's name and the local address.
        QCOMPARE(run.handler->count("state CONNECTED"), connected);
        if (connected)
            QCOMPARE(run.handler->events.filter("state CONNECTED").first(),
                "state CONNECTED  203.0.113.200 198.51.100.10");
    }

    // The status requests run only from "CSTP connected" to the end of the run.
    void statusRequests()
    {
        Run run(directory("runner"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">VPNINFO_PROGRESS Connected as 203.0.113.200, with SSL connected\n");
        QVERIFY(run.sync());
        // The "Connected as" report alone must not start the requests, so this wait has to run out
        // without a byte.
        QVERIFY(!QTest::qWaitFor(
            [&] { return run.status.bytesAvailable() > 0; }, kelvoran::test::scaled(300)));
        run.send(">VPNINFO_PROGRESS CSTP connected. DPD 90\n");
        QTRY_COMPARE(run.handler->count("state ASSIGN_IP 203.0.113.200"), 1);
        // A request is the two bytes "s\n". Waiting for six bytes shows that requests repeat, not
        // just that one was sent.
        QTRY_VERIFY(run.status.bytesAvailable() >= 6);
        QVERIFY(run.status.readAll().startsWith("s\ns\ns\n"));

        // Killed rather than stopped through the driver, so the requests have to end because the
        // program did, not because of a stop.
        kill(pid_t(run.pid), SIGKILL);
        run.command.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        // Discards requests sent before the end, so bytes found in the following wait can only
        // come from new ones.
        run.status.readAll();
        QVERIFY(!QTest::qWaitFor(
            [&] { return run.status.bytesAvailable() > 0; }, kelvoran::test::scaled(500)));
    }

    // Nothing stored: one request to the handlers; the user name, then the
    // password, each once and as given; a further request ends the attempt.
    void credentialsAreSentOnceEachAndNeverLogged()
    {
        Run run(directory("runner"));
        // Outer spaces, a quote and a backslash show that the values are neither trimmed nor
        // escaped on the way to the program.
        const QString user = QStringLiteral(" lab user ");
        const QString password = QStringLiteral(" pa\"ss\\word ");
        // Answers from inside the handler's call, so the driver has to accept the credentials
        // while it is still raising the request.
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword(user, password); };
        LogCapture log;
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">REQUEST_USERNAME\n");
        // An answer is the value's line followed by an empty line. Only the user name goes out
        // here, though the password is already known.
        QTRY_COMPARE(run.received(), (user + "\n\n").toUtf8());
        QCOMPARE(run.handler->events.filter("password"), QStringList { "password 0" });
        QCOMPARE(storedVpnCredentials().username, user);
        QCOMPARE(storedVpnCredentials().password, password);
        // Answered from the credentials given before: the handlers see no second request, as the
        // unchanged "password 0" list further down confirms.
        run.send(">REQUEST_PASSWORD\n");
        QTRY_COMPARE(run.received(), (user + "\n\n" + password + "\n\n").toUtf8());
        QVERIFY(run.frontendErrors().isEmpty());

        // Asking for the password again means that the login was refused. The driver reports that
        // and stops the program, and it neither repeats the password nor asks the handlers.
        run.send(">REQUEST_PASSWORD\n");
        QVERIFY(run.endsAfterStop());
        QCOMPARE(run.frontendErrors(), QStringList { loginFailed });
        QCOMPARE(run.handler->events.filter("password"), QStringList { "password 0" });
        QCOMPARE(run.received(), (user + "\n\n" + password + "\n\n").toUtf8());
        QVERIFY(log.lines().contains("OPENCONNECT STDERR: ended by SIGTERM"));
        // The last form is how the quote looks in text that QDebug has escaped. The outer spaces
        // are left off so that a trimmed copy in the log would be found too.
        for (const QString &secret :
            { QStringLiteral("lab user"), QStringLiteral("pa\"ss"), QStringLiteral("pa\\\"ss") })
            QVERIFY2(!log.text().contains(secret), qPrintable(secret));
    }

    void controlCharacterStopsTheRun_data() { addControlCharacterCredentialRows(); }

    void controlCharacterStopsTheRun()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, named);

        Run run(directory("runner"));
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword(user, password); };
        LogCapture log;
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        run.send(">REQUEST_USERNAME\n");
        QVERIFY(run.endsAfterStop());
        // Nothing is sent, not even the value without a control character, and nothing is stored
        // below. The check therefore has to come before both.
        QCOMPARE(run.received(), QByteArray());
        QCOMPARE(run.frontendErrors(),
            QStringList { "Credentials can not be sent to OpenConnect. | The VPN " + named
                + " contains a control character." });
        QCOMPARE(storedVpnCredentials().username, QString());
        // The rows need two non-empty values here, since any text contains the empty string.
        for (const QString &secret : { user, password })
            QVERIFY(!log.text().contains(secret));
    }

    void trustStep_data()
    {
        QTest::addColumn<QString>("reported"); // empty: no "--servercert" report
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("listed") << pin << "" << true;
        QTest::newRow("not listed") << "pin-sha256:c29tZW9uZSBlbHNl"
                                    << "" << false;
        QTest::newRow("no value reported") << ""
                                           << "" << false;
        QTest::newRow("list without signature") << pin << "unsigned" << false;
        QTest::newRow("list changed after signing") << pin << "tampered" << false;
    }

    // "yes" only for a value of the signed list, read at each question.
    void trustStep()
    {
        QFETCH(QString, reported);
        QFETCH(QString, damage);
        QFETCH(bool, trusted);

        // Both kinds of damage come after init() has set up the list. The tampered list still
        // contains the reported pin, so only the signature check can turn it down; looking the pin
        // up would succeed.
        if (damage == "unsigned")
            QVERIFY(QFile::remove(m_config->filePath("checksums.sha256.signature")));
        if (damage == "tampered")
            m_config->write(OpenConnectManagementSocket::trustedCertificatesFile,
                "pin-sha256:c29tZW9uZSBlbHNl\n" + pin.toUtf8() + "\n");
        Run run(directory("runner"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        if (!reported.isEmpty())
            run.send(">VPNINFO_PROGRESS --servercert " + reported.toUtf8() + "\n");
        run.send(">REQUEST_TO_TRUST_CERTIFICATE\n");
        if (trusted) {
            // The answer is "yes" and an empty line, the same form as for credentials. The program
            // then goes on.
            QTRY_COMPARE(run.received(), QByteArray("yes\n\n"));
            QVERIFY(run.sync());
            QVERIFY(run.driver->isRunning());
            return;
        }
        // For an untrusted certificate the driver sends no answer at all; it stops the program
        // instead.
        QVERIFY(run.endsAfterStop());
        QCOMPARE(run.received(), QByteArray());
        // There is no sync() on this path: its marker is a fatal event itself and would make the
        // count 2.
        QCOMPARE(run.handler->events.filter("fatal").size(), 1);
        QVERIFY(run.handler->events.filter("fatal").first().contains("certificate"));
    }

    // Only the started program is accepted, on each channel once; whatever
    // else connects is closed unread and changes nothing.
    void otherClientsAreRefused()
    {
        Run run(directory("runner"));
        // The listener is open as soon as the driver exists. The peer check would accept this
        // connection, as run.refuse is still false, so it is closed because no program has been
        // started yet.
        QTcpSocket early;
        early.connectToHost(QHostAddress::LocalHost, run.driver->commandPort());
        QVERIFY(early.waitForConnected(kelvoran::test::scaled(5000)));
        early.write(">REQUEST_USERNAME\n");
        QTRY_COMPARE(early.state(), QAbstractSocket::UnconnectedState);

        QVERIFY(run.start());
        run.refuse = true;
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, run.driver->commandPort());
        QVERIFY(intruder.waitForConnected(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
        // The complete list shows that the early client's question raised no "password" event and
        // that neither connection raised "connected".
        QCOMPARE(run.handler->events,
            QStringList({ "remote " + server + " 443 UDP", "prepare", "started" }));

        // The program's command channel; the listener is gone once it is accepted.
        run.refuse = false;
        run.command.connectToHost(QHostAddress::LocalHost, run.driver->commandPort());
        QVERIFY(run.command.waitForConnected(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(run.handler->count("connected"), 1);
        QCOMPARE(run.driver->commandPort(), quint16(0));

        // A refused status connection keeps the count of login questions.
        run.send(">REQUEST_USERNAME\n");
        // With no passwordAction set, this question stays unanswered but is counted. The question
        // after the refused status connection therefore has to end the run; a count that had
        // started again would show as a second "password" event.
        QTRY_COMPARE(run.handler->count("password"), 1);
        run.refuse = true;
        QTcpSocket statusIntruder;
        statusIntruder.connectToHost(QHostAddress::LocalHost, run.driver->statusPort());
        QVERIFY(statusIntruder.waitForConnected(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(statusIntruder.state(), QAbstractSocket::UnconnectedState);
        run.send(">REQUEST_PASSWORD\n");
        QVERIFY(run.endsAfterStop());
        QCOMPARE(run.frontendErrors(), QStringList { loginFailed });
        QCOMPARE(run.handler->count("password"), 1);
        QCOMPARE(run.handler->count("connected"), 1);
        // None of the three refused sockets was sent a byte, neither an answer nor a status
        // request.
        QCOMPARE(early.readAll() + intruder.readAll() + statusIntruder.readAll(), QByteArray());
    }

    // A refused connection sets nothing: a stop kills the program and the run
    // ends without waiting for a channel.
    void refusedConnectionLeavesTheStopAlone()
    {
        Run run(directory("runner"));
        QVERIFY(run.start());
        run.refuse = true;
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, run.driver->commandPort());
        QVERIFY(intruder.waitForConnected(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(intruder.state(), QAbstractSocket::UnconnectedState);
        LogCapture log;
        run.driver->sendSigTerm();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.handler->count("connected"), 0);
        // The runner writes this line from its TERM trap, so its absence shows that the program
        // was killed outright.
        QVERIFY(!log.text().contains("ended by SIGTERM"));
    }

    // One termination per run, after the later of the channel's close and
    // the program's end, preceded by the last error unless the user stopped
    // it; SIGTERM only while the channel is up.
    void terminationComesOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("orderly");
        QTest::newRow("stopped before the program connects") << "stop first" << false;
        QTest::newRow("stopped while connected") << "stop connected" << true;
        QTest::newRow("channel closed, then the program ends") << "close first" << false;
        QTest::newRow("program ends, then the channel closes") << "end first" << false;
    }

    void terminationComesOnce()
    {
        QFETCH(QString, how);
        QFETCH(bool, orderly);

        Run run(directory("runner"));
        LogCapture log;
        QVERIFY(run.start());
        if (how == "stop first") {
            run.driver->sendSigTerm();
            QTRY_COMPARE(run.handler->count("terminated"), 1);
            // Without a channel there is no "disconnected" event, and the termination follows the
            // process's end alone.
            QCOMPARE(run.handler->events,
                QStringList(
                    { "remote " + server + " 443 UDP", "prepare", "started", "terminated" }));
            QCOMPARE(log.lines().contains("OPENCONNECT STDERR: ended by SIGTERM"), orderly);
            return;
        }
        QVERIFY(run.connectProgram());
        // The first line names the cause and has to survive as the run's last error. The second
        // must not replace it.
        run.send(">VPNINFO_PROGRESS Failed to connect to host 198.51.100.10\n"
                 ">VPNINFO_PROGRESS Failed to reconnect to host 198.51.100.10\n");
        QVERIFY(run.sync());
        if (how == "stop connected") {
            run.driver->sendSigTerm();
            QTRY_VERIFY(!run.driver->isRunning());
            run.command.disconnectFromHost();
        } else if (how == "close first") {
            run.command.disconnectFromHost();
            QTRY_COMPARE(run.handler->count("disconnected"), 1);
            // The closed channel is reported at once, but the termination has to wait while the
            // program still runs.
            QVERIFY(run.driver->isRunning());
            QCOMPARE(run.handler->count("terminated"), 0);
            kill(pid_t(run.pid), SIGKILL);
        } else {
            kill(pid_t(run.pid), SIGKILL);
            QTRY_VERIFY(!run.driver->isRunning());
            // The mirror case: the program is gone, but its channel may still hold unread lines,
            // so the run is not over yet.
            QCOMPARE(run.handler->count("terminated"), 0);
            run.command.disconnectFromHost();
        }
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        // The user's own stop ends the run without its last error.
        QStringList end { "disconnected", "fatal Failed to connect to host 198.51.100.10",
            "terminated" };
        // Removes the expected fatal error, which leaves "disconnected" and "terminated".
        if (how == "stop connected")
            end.removeAt(1);
        // Only the last events are compared, because the start and the marker of sync() stand
        // before them. With three expected events and a list of ten, these are numbers 7 to 9.
        QCOMPARE(run.handler->events.mid(run.handler->events.size() - end.size()), end);
        QCOMPARE(log.lines().contains("OPENCONNECT STDERR: ended by SIGTERM"), orderly);
        // One more turn of the event loop gives a second, queued termination the chance to show up
        // in the count.
        QCoreApplication::processEvents();
        QCOMPARE(run.handler->count("terminated"), 1);
    }

    void destructionEndsTheProgramAndRaisesNothing()
    {
        auto run = std::make_unique<Run>(directory("runner"));
        QVERIFY(run->start());
        QVERIFY(run->connectProgram());
        const qint64 pid = run->pid;
        const QSharedPointer<Recorder> handler = run->handler;
        const int events = handler->events.size();
        // Only the driver is deleted. The handler list, the recorder and the sockets live on, so
        // an event raised during or after the destruction would still be recorded and change the
        // count.
        run->driver.reset();
        QVERIFY(!QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid))
            || QFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).size() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(handler->events.size(), events);
    }

    void startFailure_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing program")
            << "missing"
            << "OpenConnect can not be started: /srv/missing/openconnect: No such file or "
               "directory";
        QTest::newRow("directory writable by its group")
            << "writable"
            << "OpenConnect can not be started: /srv/writable: writable by group or others";
        QTest::newRow("launcher refusal") << "refuser"
                                          << "OpenConnect can not be started: argument 3: refused";
        // The handler has told the user why: the driver adds nothing.
        QTest::newRow("a handler refuses the start") << "runner" << QString();
    }

    // Nothing runs: one failed start, the reason for the user, no termination.
    void startFailure()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);

        Run run(directory(program));
        // The handler refuses in the prepare step, after the remote was accepted and before a
        // process exists.
        if (reason.isEmpty())
            run.handler->prepareAction = [](AbstractVpnCommand &command) { command.refuseStart(); };
        // Run::start() would not fit here, as it waits for a running program, which most of these
        // rows never have for long.
        run.driver->startVPN();
        QTRY_COMPARE(run.handler->count("failedToStart"), 1);
        QTRY_VERIFY(!run.driver->isRunning());
        QCoreApplication::processEvents();
        // The filter picks both possible endings, so the comparison proves exactly one failed
        // start and no termination beside it.
        QCOMPARE(run.handler->events.filter(QRegularExpression("failedToStart|terminated")),
            QStringList { "failedToStart" });
        QCOMPARE(run.os.errors, reason.isEmpty() ? QStringList() : QStringList { reason });
        // Checked for the handler's refusal alone: the refusing launcher does run for a moment
        // before it exits with its message.
        if (reason.isEmpty())
            QVERIFY(!run.handler->events.contains("started"));
    }

    // A program whose record cannot be kept is ended at once: after a crash
    // of the client nothing would end it. Its end ends the run; the user
    // reads why.
    void unrecordedProgramIsEnded()
    {
        Run run(directory("runner"));
        // With the directory for the records full, writing the program's record fails with ENOSPC
        // while the start of the process itself succeeds.
        FullTmpfs full(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
        QVERIFY2(full.isFull(), qPrintable(full.failure()));
        run.driver->startVPN();
        // The process did start, so the run ends with a termination and not with "failedToStart",
        // and the handlers are never told "started".
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QVERIFY(!run.driver->isRunning());
        QVERIFY(!run.handler->events.contains("started"));
        QCOMPARE(run.handler->count("failedToStart"), 0);
        QCOMPARE(run.os.errors.size(), 1);
        // The middle of the message is left open because it holds the record's file name. The
        // system's own text is taken from strerror(), so the check does not depend on its wording.
        QVERIFY2(run.os.errors[0].startsWith("OpenConnect can not be started: could not keep a "
                                             "record of the program: cannot write /run/kelvoran/")
                && run.os.errors[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(run.os.errors[0]));
    }

    // Only the start runs with effective ids 0: the launcher has them, with
    // the fixed environment of root's children, and the client is the user
    // again right after. Without a saved root id nothing starts.
    void startRaisesTheIdsForTheStartAlone()
    {
        QVERIFY(TestUser::ensure());
        QTemporaryDir records;
        const QString record = records.filePath("record");
        // The path of the record is written into the script itself, since the program gets a fixed
        // environment and could not learn it from there.
        QVERIFY(install("recorder", QString(recorder).arg(record).toUtf8().constData()));
        RecordingOs os;
        OpenConnectCommand command(&os, server, 443, 0, 1, 2, 172800, directory("recorder"));
        const QString user = QString("%1 %1 0 / %2 %2 0").arg(TestUser::uid()).arg(TestUser::gid());
        QProcess process;
        {
            // Real and effective ids become the test user's while the saved ids stay 0. That saved
            // id is what lets the command raise itself for the start.
            ScopedUserIds ids;
            QVERIFY(ids.isDropped());
            command.start(process);
            // Checked before waiting for the program, so the ids have to be back as soon as
            // start() returns.
            QCOMPARE(currentIds(), user);
        }
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(process.exitCode(), 0);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList recorded = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // The real id stays the user's. The effective id is 0 at exec, which copies it to the
        // saved id, and the file-system id follows it, so a user id of 1000 is recorded as "1000 0
        // 0 0".
        QCOMPARE(recorded.takeFirst(), QString("%1 0 0 0").arg(TestUser::uid()));
        QStringList clean = RootChildProcess::cleanEnvironment().toStringList();
        // The recorder sorts its environment too, so the order of the variables does not matter
        // but an extra or a missing one does.
        clean.sort();
        QCOMPARE(recorded, clean);
        // With the first record gone, a record at the end of the test could only come from the
        // second start, which has to run nothing.
        QVERIFY(file.remove());

        int channel[2];
        QCOMPARE(pipe(channel), 0);
        // A process that gives up its saved root id cannot get it back, so this half runs in a
        // child and the test itself stays root.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            close(channel[0]);
            const gid_t group = TestUser::gid();
            // The order matters: once the user ids are changed, the process may no longer change
            // its groups. All three ids are set, so no saved root id remains.
            if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0
                || setresuid(TestUser::uid(), TestUser::uid(), TestUser::uid()) != 0)
                _exit(2);
            QProcess refused;
            command.start(refused);
            // The child's copy of the error list is not visible to the parent, so it travels
            // through the pipe. A process that started after all adds "started" and spoils the
            // comparison.
            const QByteArray report = (os.errors.join('\n')
                + (refused.state() == QProcess::NotRunning ? "" : "\nstarted"))
                                          .toUtf8();
            // _exit() skips the exit handlers and static destructors that the child inherited from
            // the test program. Status 0 means the whole report was written, 3 that it was not,
            // and 2 above that the ids could not be dropped.
            _exit(write(channel[1], report.constData(), size_t(report.size()))
                        == ssize_t(report.size())
                    ? 0
                    : 3);
        }
        // The parent has to close its own writing end, or read() would never see the end of the
        // pipe and the loop below would hang.
        close(channel[1]);
        QByteArray report;
        char buffer[512];
        for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, int(n));
        close(channel[0]);
        int status = 0;
        // The child is collected only after the pipe was read to its end, so it cannot be stuck
        // writing while the parent waits for it.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, report.constData());
        QCOMPARE(QString::fromUtf8(report),
            QString("OpenConnect can not be started: the effective user id 0 is not available"));
        QVERIFY(!QFile::exists(record));
    }

    void pendingRemote_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("last");
        QTest::newRow("aborted by a handler") << "abort"
                                              << "failedToStart";
        QTest::newRow("stopped while a handler holds it") << "stop"
                                                          << "terminated";
    }

    // While the handlers hold the first remote nothing starts; an abort is
    // one failed start, a stop one termination.
    void pendingRemote()
    {
        QFETCH(QString, how);
        QFETCH(QString, last);

        Run run(directory("runner"));
        // A guarded pointer, because the lock is not the test's: it becomes null if the lock is
        // deleted.
        QPointer<RemoteLock> lock;
        run.handler->remoteAction = [&](Remote &remote) { lock = remote.lock(); };
        run.driver->startVPN();
        // The remote is offered during startVPN() itself, so the lock is there without a wait.
        QVERIFY(lock);
        QVERIFY(!run.driver->isRunning());
        if (how == "abort") {
            lock->abort();
        } else {
            // The stop comes while the remote is still held. Releasing it afterwards must not
            // start the program but end the run.
            run.driver->sendSigTerm();
            lock->release();
        }
        QTRY_COMPARE(run.handler->count(last), 1);
        QCoreApplication::processEvents();
        // The full list has no "prepare" and no "started" event, which shows that the start went
        // no further than the remote.
        QCOMPARE(run.handler->events, QStringList({ "remote " + server + " 443 UDP", last }));
        QVERIFY(!run.driver->isRunning());
    }

    void scriptRuns_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("refused"); // the OS layer refuses the gateway route
        // The server's own route comes before the routes into the tunnel. Otherwise the packets
        // that carry the tunnel would be sent into the tunnel themselves.
        const QStringList connectCalls { "protect 198.51.100.10",
            "ipv4 kelvoran-oc 203.0.113.200 255.255.255.192 203.0.113.200",
            "routes dev kelvoran-oc" };
        QTest::newRow("pre-init") << "pre-init" << server << ">VPNC_SCRIPT_OK" << QStringList()
                                  << false << false;
        QTest::newRow("connect") << "connect" << server << ">VPNC_SCRIPT_OK" << connectCalls << true
                                 << false;
        // The route to the server is released and set again, so that it can follow a changed
        // network. The tunnel's address and routes stay, and the handlers get no "up" until the
        // "reconnect" run.
        QTest::newRow("reconnecting")
            << "reconnecting" << server << ">VPNC_SCRIPT_OK"
            << QStringList { "release 198.51.100.10", "protect 198.51.100.10" } << false << false;
        QTest::newRow("reconnect")
            << "reconnect" << server << ">VPNC_SCRIPT_OK" << QStringList() << true << false;
        QTest::newRow("disconnect") << "disconnect" << server << ">VPNC_SCRIPT_OK"
                                    << QStringList { "del routes", "release 198.51.100.10",
                                           "del ipv4 kelvoran-oc 203.0.113.200" }
                                    << false << false;
        // The gateway is compared before any work is done, so the list of OS calls stays empty.
        QTest::newRow("gateway not the started server")
            << "connect"
            << "198.51.100.11"
            << ">VPNC_SCRIPT_FAILED" << QStringList() << false << false;
        // Undone once the program has ended on the answer.
        QTest::newRow("gateway route refused") << "connect" << server << ">VPNC_SCRIPT_FAILED"
                                               << connectCalls
                + QStringList { "del routes", "release 198.51.100.10",
                      "del ipv4 kelvoran-oc 203.0.113.200" }
                                               << false << true;
    }

    // The run's work on the OS layer, its answer, and the tunnel up only for
    // the runs that bring it up.
    void scriptRuns()
    {
        QFETCH(QString, reason);
        QFETCH(QString, gateway);
        QFETCH(QString, answer);
        QFETCH(QStringList, calls);
        QFETCH(bool, up);
        QFETCH(bool, refused);

        Run run(directory("runner"));
        run.os.refuseProtection = refused;
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        const QByteArray env = ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV ";
        run.send(env + "reason=" + reason.toUtf8() + "\n" + env + "TUNDEV=kelvoran-oc\n" + env
            + "VPNGATEWAY=" + gateway.toUtf8() + "\n" + env + "INTERNAL_IP4_ADDRESS=203.0.113.200\n"
            + env + "INTERNAL_IP4_NETMASK=255.255.255.192\n>VPNC_SCRIPT_START\n");
        QTRY_COMPARE(run.received(), answer.toUtf8() + "\n\n");
        QVERIFY(run.sync());
        // A FAILED answer also ends the program, so the driver is still running exactly when the
        // answer was OK.
        QTRY_COMPARE(run.driver->isRunning(), answer == ">VPNC_SCRIPT_OK");
        QCOMPARE(run.os.calls, calls);
        // The "up" event carries its options after a space, and the anchored pattern finds it by
        // that beginning.
        QCOMPARE(run.handler->events.filter(QRegularExpression("^up ")).size(), up ? 1 : 0);
    }

    void cleanupAfterTheProgram_data()
    {
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QStringList>("cleanup");
        const QStringList undo { "del routes", "release 198.51.100.10",
            "del ipv4 kelvoran-oc 203.0.113.200" };
        QTest::newRow("ended before connecting") << QStringList { "pre-init" } << QStringList();
        QTest::newRow("ended without its disconnect run")
            << QStringList { "pre-init", "connect" } << undo;
        QTest::newRow("ended after its disconnect run")
            << QStringList { "pre-init", "connect", "disconnect" } << QStringList();
    }

    // What a connect run changed is undone once when the program has ended:
    // by its own disconnect run, else by the driver.
    void cleanupAfterTheProgram()
    {
        QFETCH(QStringList, reasons);
        QFETCH(QStringList, cleanup);

        Run run(directory("runner"));
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        const QByteArray env = ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV ";
        // The variables are sent once, ahead of all runs. Each run below adds only its reason, so
        // the driver has to keep the other values from one run to the next.
        run.send(env + "TUNDEV=kelvoran-oc\n" + env + "VPNGATEWAY=" + server.toUtf8() + "\n" + env
            + "INTERNAL_IP4_ADDRESS=203.0.113.200\n" + env
            + "INTERNAL_IP4_NETMASK=255.255.255.192\n");
        for (const QString &reason : reasons)
            run.send(env + "reason=" + reason.toUtf8() + "\n>VPNC_SCRIPT_START\n");
        QVERIFY(run.sync());
        QTRY_COMPARE(run.received().count(">VPNC_SCRIPT_OK"), reasons.size());
        // Marks where the calls of the script runs end. What follows is the driver's own cleanup,
        // which has to be empty if a "disconnect" run has already undone the changes.
        const int before = run.os.calls.size();
        kill(pid_t(run.pid), SIGKILL);
        QTRY_VERIFY(!run.driver->isRunning());
        run.command.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.os.calls.mid(before), cleanup);
        QCOMPARE(run.frontendErrors(), QStringList());
    }

    // A default-route change offers the last remote to the handlers again and
    // leaves the program alone; nothing is offered while a remote is pending.
    void routeChangeOffersTheRemoteAgain()
    {
        Run run(directory("runner"));
        QPointer<RemoteLock> lock;
        bool holdBack = false;
        run.handler->remoteAction = [&](Remote &remote) {
            if (holdBack)
                lock = remote.lock();
        };
        // Before the first start there is no last remote, so nothing can be offered.
        run.driver->onDefaultRouteChanged();
        QCOMPARE(run.handler->count("remote"), 0);
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        // Set only now, so that the remote of the start itself passes without being held.
        holdBack = true;
        run.driver->onDefaultRouteChanged();
        QCOMPARE(run.handler->count("remote"), 2);
        // The remote offered just before is still locked, so neither of these calls may add
        // another; the count stays at 2.
        run.driver->onDefaultRouteRestored();
        run.driver->onDefaultRouteLost();
        QCOMPARE(run.handler->count("remote"), 2);
        lock->release();
        run.driver->onDefaultRouteRestored();
        // The release makes offering possible again: one remote from the start, one from the
        // change and one from this call. The program notices none of it, as the empty output and
        // the single "prepare" below show.
        QCOMPARE(run.handler->count("remote"), 3);
        QVERIFY(run.sync());
        QCOMPARE(run.received(), QByteArray());
        QVERIFY(run.driver->isRunning());
        QCOMPARE(run.handler->count("prepare"), 1);
    }

    void whatTheFrontendIsTold_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("trusted"); // the captured certificate is in the signed list
        // The user stops the run just before the report that begins so.
        QTest::addColumn<QString>("stopBefore");
        QTest::addColumn<QStringList>("reports");
        // The errors' texts and informative texts.
        QTest::addColumn<QStringList>("errors");
        // A warning the log holds.
        QTest::addColumn<QString>("logged");

        const QString connect = QStringLiteral("Failed to connect to ");
        const QString fatal = QStringLiteral("fatal ") + connect;
        const QStringList unreachable("error The VPN server could not be reached");
        // Builds the "message | informative text" form that frontendErrors() returns, with the
        // program's own line at the end.
        const auto unreachableError = [](const QString &server, const QString &line) {
            return QStringList("The VPN server could not be reached | The server " + server
                + " could not be reached from this network. Check that your network lets the VPN "
                  "through, or choose another protocol, port or location. OpenConnect "
                  "reported: "
                + line);
        };
        const auto unreachableWarning = [](const QString &server, const QString &line) {
            return "The OpenConnect server " + server + " could not be reached: " + line;
        };
        // A refused connection, like the one that times out further down, keeps the program's line
        // as a fatal error. The plain "could not be reached" error belongs to the unreachable host
        // and the missing route.
        QTest::newRow("connection refused")
            << "connect-refused" << true << QString()
            << QStringList(fatal + "198.51.100.10:443: Connection refused") << QStringList()
            << QString();
        // A router's host-unreachable that comes at once costs openconnect
        // the error's name.
        const QString atOnce = connect + "198.51.100.10:443: Resource temporarily unavailable";
        QTest::newRow("router answers host-unreachable at once")
            << "host-unreachable" << true << QString() << unreachable
            << unreachableError(server, atOnce) << unreachableWarning(server, atOnce);
        const QString late = connect + "198.51.100.10:443: No route to host";
        QTest::newRow("router answers host-unreachable after its look-up")
            << "host-unreachable-late" << true << QString() << unreachable
            << unreachableError(server, late) << unreachableWarning(server, late);
        const QString noRoute = connect + "203.0.113.99:443: Network is unreachable";
        QTest::newRow("no route") << "connect-no-route" << true << QString() << unreachable
                                  << unreachableError("203.0.113.99", noRoute)
                                  << unreachableWarning("203.0.113.99", noRoute);
        QTest::newRow("no answer before the kernel gives up")
            << "connect-timed-out" << true << QString()
            << QStringList(fatal + "198.51.100.10:443: Connection timed out") << QStringList()
            << QString();
        QTest::newRow("unknown name") << "unknown-name" << true << QString()
                                      << QStringList("fatal getaddrinfo failed for host "
                                                     "'nowhere.lab.example': Name or service not "
                                                     "known")
                                      << QStringList() << QString();
        // The pin in the expected text is read from the same capture, since it differs each time
        // the fixture is made.
        QTest::newRow("certificate not trusted")
            << "certificate-refused" << false << QString()
            << QStringList("fatal The server's certificate is not trusted: "
                   + capturedPin("certificate-refused"))
            << QStringList() << QString();
        QTest::newRow("HTTP error")
            << "http-404" << true << QString()
            << QStringList("fatal Unexpected 404 result from server") << QStringList() << QString();
        QTest::newRow("wrong password")
            << "password-refused" << true << QString()
            << QStringList("error Login Failed. Please try to connect again.")
            << QStringList(loginFailed) << QString();
        QTest::newRow("stopped by the user while connecting")
            << "stopped-while-connecting" << true << "Socket connect cancelled" << QStringList()
            << QStringList() << QString();
        QTest::newRow("stopped by the user while connected")
            << "stopped-while-connected" << true << "Send BYE packet" << QStringList()
            << QStringList() << QString();
    }

    // The system openconnect's own output for each way a start ends, through
    // the launcher's translation: the first failure that names its cause
    // reaches the frontend, not the lines that close every failed chain; a
    // server that could not be reached is told in plain words with the
    // address, what to try and the program's line; a refused login reads as
    // one; a stop the user asked for reports nothing, whatever the program
    // says on its way out.
    void whatTheFrontendIsTold()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, trusted);
        QFETCH(QString, stopBefore);
        QFETCH(QStringList, reports);
        QFETCH(QStringList, errors);
        QFETCH(QString, logged);

        // For the other rows the list from init() stays in force, and it does not hold the
        // captured pin.
        if (trusted)
            trustCertificates(*m_config, { capturedPin(fixture) });
        const QList<QByteArray> reads = launcherReads(fixture);
        QVERIFY(!reads.isEmpty());
        LogCapture log;
        Run run(directory("runner"));
        run.reportToFrontend();
        run.handler->passwordAction
            = [&](int) { run.driver->sendUsernamePassword("lab", "wrongpass"); };
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        bool stopped = false;
        for (const QByteArray &read : reads) {
            for (const QByteArray &line : read.split('\n')) {
                if (!stopBefore.isEmpty()
                    && line.startsWith(">VPNINFO_PROGRESS " + stopBefore.toLatin1())) {
                    // Everything printed before the stop has to be handled first, or the stop
                    // could overtake it. The matching line and the rest of the capture are still
                    // sent afterwards, as the program's words on its way out.
                    QVERIFY(run.sync());
                    run.driver->sendSigTerm();
                    stopped = true;
                }
                // Each read ends in a line end, so the split leaves an empty last piece, which is
                // skipped.
                if (!line.isEmpty())
                    run.send(line + '\n');
            }
            // Here the program waits for the answer.
            QVERIFY(run.sync());
        }
        // Fails if the text to stop before does not occur in the capture; the row would otherwise
        // run without its stop.
        QCOMPARE(stopped, !stopBefore.isEmpty());
        // The program has ended on its own, or on the stop; its channel closes.
        if (run.driver->isRunning())
            kill(pid_t(run.pid), SIGKILL);
        // The runner does not end by itself when the captured output does, so it was killed above
        // unless the driver had already stopped it.
        QTRY_VERIFY(!run.driver->isRunning());
        run.command.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.frontendReports(), reports);
        QCOMPARE(run.frontendErrors(), errors);
        if (!logged.isEmpty())
            QVERIFY2(log.lines(QtWarningMsg).contains(logged), qPrintable(log.text()));
    }

    void silentServerEndsTheAttempt_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("nothing comes") << QByteArray();
        QTest::newRow("the server shows its certificate")
            << QByteArray(">VPNINFO_PROGRESS --servercert " + pin.toLatin1() + '\n');
        QTest::newRow("the server is reached over HTTPS")
            << QByteArray(">VPNINFO_PROGRESS Connected to HTTPS on 198.51.100.10 with ciphersuite "
                          "(TLS1.3)\n");
    }

    // A server that has not shown its certificate within the wait ends the
    // attempt: the frontend is told why, with the address and what to try,
    // the program is stopped, and what it says on its way out adds no fatal
    // error. A server that answered in time is waited for.
    void silentServerEndsTheAttempt()
    {
        QFETCH(QByteArray, answer);

        const int wait = kelvoran::test::scaled(1500);
        Run run(directory("runner"), OpenConnectTiming { 100, wait });
        run.reportToFrontend();
        LogCapture log;
        QElapsedTimer clock;
        // Started before the program, so the time measured is at least as long as the driver's own
        // wait.
        clock.start();
        QVERIFY(run.start());
        QVERIFY(run.connectProgram());
        if (!answer.isEmpty()) {
            run.send(answer);
            QVERIFY(run.sync());
            // Waits until twice the limit has passed since the clock started: with a limit of 1500
            // ms and 400 ms gone, another 2600 ms. A driver that still counted after the answer
            // would have stopped the program by then.
            QTest::qWait(int(2 * wait - clock.elapsed()));
            QVERIFY(run.driver->isRunning());
            QCOMPARE(run.frontendReports(), QStringList());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!run.driver->isRunning(), 2 * wait);
        QVERIFY(clock.elapsed() >= wait);
        // Sent after the program was stopped, these lines would name a failure in an ordinary run.
        // Here the frontend must keep the one error that explains the silence.
        run.send(">VPNINFO_PROGRESS Socket connect cancelled\n>VPNINFO_PROGRESS Failed to connect "
                 "to 198.51.100.10:443: Interrupted system call\n>VPNINFO_PROGRESS Failed to "
                 "complete authentication\n");
        run.command.disconnectFromHost();
        QTRY_COMPARE(run.handler->count("terminated"), 1);
        QCOMPARE(run.frontendReports(), QStringList("error The VPN server did not answer"));
        QCOMPARE(run.frontendErrors().constFirst(),
            "The VPN server did not answer | No answer came from the server " + server
                + " in time. Check that your network lets the VPN through, or choose another "
                  "protocol, port or location.");
        // The command channel was up, so the program got SIGTERM and could end in order.
        QVERIFY(log.lines().contains("OPENCONNECT STDERR: ended by SIGTERM"));
    }

private:
    QString directory(const QString &name) const { return m_application->path() + '/' + name; }

    // Puts the same script under both names and fails at the first file that cannot be written
    // completely set up. The mode is 0755: everyone may run the files, but only the owner may
    // write them.
    bool install(const QString &name, const char *script)
    {
        QDir(m_application->path()).mkdir(name);
        for (const char *file : { "openconnect", "vpnc-script" }) {
            QFile program(directory(name) + '/' + file);
            if (!program.open(QIODevice::WriteOnly) || program.write(script) <= 0
                || !program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                    | QFileDevice::ReadOther | QFileDevice::ExeOther))
                return false;
        }
        return true;
    }

    // Lives from initTestCase() to cleanupTestCase(), while the configuration below is replaced
    // around each test.
    std::unique_ptr<ApplicationDirectory> m_application;
    std::unique_ptr<ConfigDirectory> m_config;
};

KELVORAN_ROOT_TEST_MAIN(TestOpenConnectManagement)
#include "tst_openconnectmanagement.moc"
