/*
 * Runs the built launcher and script relay with openconnect against an ocserv in a second network
 * namespace. OcservRig prepares the addresses, certificate, password file and an application
 * directory with copies of both programs. ScriptedClient listens on two local TCP ports, hands
 * their numbers to the launcher, answers requests on the command channel and records what arrives
 * in lines and runs. The tests start a client, let the event loop run while they wait, and check
 * those records together with the launcher's process state. A new rig is built for each test and
 * data row.
 */
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "lab/ApplicationDirectory.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/stat.h>

using kelvoran::test::ApplicationDirectory;
using kelvoran::test::PeerNamespace;

namespace {

const QString server = QStringLiteral("198.51.100.10");
const QString target = QStringLiteral("203.0.113.10");
const QString vpnResolver = QStringLiteral("198.51.100.129");
const QString user = QStringLiteral("kelvoran-lab");
// A blank and a double quote, which must reach the server unchanged.
const QString password = QStringLiteral("lab pass\"word");

// Returns standard output followed by standard error. Callers that run ip treat an empty result as
// success, because ip prints nothing when such a change works; ping and the relay are judged by
// exitCode instead.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
}

// ocserv in "ocvpn" on 198.51.100.10, TCP and UDP 443, with its own
// certificate and a password file, handing out 203.0.113.128/25, the VPN
// resolver and a default route; the target answers pings on its loopback.
class OcservRig {
public:
    OcservRig() : m_vpn("ocvpn", "192.0.2.2/24", "192.0.2.1/24")
    {
        const QString d = m_dir.path();
        // A temporary directory starts with access for its owner only, while the configuration
        // below makes ocserv run as nobody. Others therefore get read and search access.
        QFile::setPermissions(d,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        m_ready = m_vpn.isUp() && m_application.isReady()
            && m_vpn.run("sh",
                   { "-c",
                       "ip addr add " + server + "/32 dev lo && ip addr add " + target
                           + "/32 dev lo" })
                == 0
            && run("ip", { "route", "add", "default", "via", "192.0.2.1" }).isEmpty()
            && install(OPENCONNECT_LAUNCHER, "openconnect")
            && install(VPNC_SCRIPT_RELAY, "vpnc-script")
            && QProcess::execute("openssl",
                   { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/key.pem",
                       "-out", d + "/cert.pem", "-days", "2", "-subj", "/CN=" + server })
                == 0;
        if (!m_ready)
            return;
        // The password goes in through standard input, ended by a newline and the closed channel,
        // so its blank and quote need no shell quoting. The hash comes back with its own newline,
        // which also ends the ocpasswd line.
        QProcess hash;
        hash.start("openssl", { "passwd", "-6", "-stdin" });
        hash.write(password.toUtf8() + "\n");
        hash.closeWriteChannel();
        hash.waitForFinished();
        writeFile("ocpasswd", user.toUtf8() + ":*:" + hash.readAllStandardOutput());
        writeFile("ocserv.conf",
            QStringLiteral("auth = \"plain[passwd=%1/ocpasswd]\"\ntcp-port = 443\nudp-port = 443\n"
                           "listen-host = %2\nrun-as-user = nobody\nrun-as-group = nogroup\n"
                           "socket-file = %1/ocserv.sock\nserver-cert = %1/cert.pem\n"
                           "server-key = %1/key.pem\nisolate-workers = false\nmax-clients = 4\n"
                           "keepalive = 32400\ndpd = 90\ntry-mtu-discovery = false\n"
                           "device = vpns\nipv4-network = 203.0.113.128/25\ndns = %3\n"
                           "route = default\nuse-occtl = false\npid-file = %1/ocserv.pid\n")
                .arg(d, server, vpnResolver)
                .toUtf8());
        // Computes the pin as the base64 form of the SHA-256 over the DER public key, not over the
        // whole certificate. With the prefix added by pin() it equals the text openconnect reports
        // after --servercert.
        m_pin = run("sh",
            { "-c",
                "openssl x509 -in " + d
                    + "/cert.pem -pubkey -noout | openssl pkey -pubin -outform der"
                      " | openssl dgst -sha256 -binary | base64" })
                    .trimmed();
        startServer();
    }

    // m_ocserv stays null when the constructor returned early, so both parts are needed before a
    // test may use the rig.
    bool isReady() const { return m_ready && m_ocserv; }
    QString pin() const { return "pin-sha256:" + m_pin; }
    QString launcher() const { return m_application.path() + "/openconnect"; }
    QString relay() const { return m_application.path() + "/vpnc-script"; }
    void startServer()
    {
        m_ocserv = m_vpn.start("ocserv", { "-f", "-c", m_dir.path() + "/ocserv.conf" });
    }
    void stopServer()
    {
        m_ocserv->terminate();
        m_ocserv->waitForFinished(10000);
    }

private:
    // QFile::copy does not overwrite, so a name can be installed once per directory. The mode is
    // set explicitly, whatever the built file had.
    bool install(const QString &built, const QString &name)
    {
        const QString path = m_application.path() + "/" + name;
        return QFile::copy(built, path) && chmod(QFile::encodeName(path).constData(), 0755) == 0;
    }
    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    // Members are destroyed in reverse order: the handle of ocserv goes first, then the
    // application directory, the namespace it ran in, and last the directory with its
    // configuration and keys. Keep m_ocserv below the others.
    QTemporaryDir m_dir;
    PeerNamespace m_vpn;
    ApplicationDirectory m_application;
    QSharedPointer<QProcess> m_ocserv;
    QString m_pin;
    bool m_ready = false;
};

// The client's side of the two channels, as a script: it trusts one pin,
// answers with fixed credentials and does the work of "connect" with ip.
class ScriptedClient : public QObject {
public:
    // Compared as a whole with the reported pin, so it must include the "pin-sha256:" prefix.
    QString trustedPin;
    QString givenPassword = password;
    bool failConnect = false;
    QStringList lines; // everything received on the command channel
    QStringList runs; // "reason TUNDEV VPNGATEWAY address mask" of each script run
    QProcess launcher;

    // A failed check returns from the test at once, so a running launcher is ended here. This
    // happens in the destructor body, while the servers and sockets it is connected to still
    // exist.
    ~ScriptedClient() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(10000);
        }
    }

    void start(const QString &program, const QString &relay, bool tcp)
    {
        // No port is given, so the system picks free ones. Both servers must listen before the
        // argument list is built, because serverPort() is read there.
        m_command.listen(QHostAddress::LocalHost);
        m_status.listen(QHostAddress::LocalHost);
        // The accepted socket is a child of its server and is deleted with it. Its data is handled
        // only while the event loop runs, which the QTRY macros take care of.
        connect(&m_command, &QTcpServer::newConnection, this, [this] {
            m_commandSocket = m_command.nextPendingConnection();
            connect(m_commandSocket, &QTcpSocket::readyRead, this, &ScriptedClient::read);
        });
        connect(&m_status, &QTcpServer::newConnection, this,
            [this] { m_statusSocket = m_status.nextPendingConnection(); });
        QStringList arguments { "https://" + server + ":443/", "--verbose",
            "--kelvoran-port-cmd-fd", QString::number(m_command.serverPort()),
            "--kelvoran-port-cmd-fd-write", QString::number(m_status.serverPort()), "--script",
            relay };
        // Without this option openconnect also tries DTLS over UDP; with it the session stays on
        // the TLS connection.
        if (tcp)
            arguments << "--no-dtls";
        arguments << "--reconnect-timeout"
                  << "172800";
        // The launcher's output goes straight to the test's own output, so no unread pipe can fill
        // up and nothing has to be drained here.
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(program, arguments);
    }

    // Needs the status connection to have been accepted already. The answer does not return on
    // this socket but as a >KELVORANSTATS line on the command channel.
    void sendStatusRequest() { m_statusSocket->write("s\n"); }
    // Searches from the newest line back and returns what follows the prefix, or an empty string
    // if no line has it. For ">VPNINFO_PROGRESS --servercert " that is the bare pin.
    QString lastReport(const QString &prefix) const
    {
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(prefix))
                return lines.at(i).mid(prefix.size());
        }
        return QString();
    }
    // The search includes the line at from and gives -1 when nothing matches. Passing the previous
    // hit as from lets a caller check the order of lines.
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
        // The kernel lists the children of the launcher's main thread here, separated by blanks,
        // and the first is taken. A missing file or an empty list gives 0, so callers check for a
        // positive value.
        QFile children(QString("/proc/%1/task/%1/children").arg(launcher.processId()));
        children.open(QIODevice::ReadOnly);
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }

private:
    // The text is followed by an empty line, which goes out with every answer.
    void answer(const QByteArray &text) { m_commandSocket->write(text + "\n\n"); }
    void read()
    {
        // One readyRead may bring several lines or only part of one. Whole lines are handled in
        // the loop, and an unfinished one stays in the socket until more data arrives.
        while (m_commandSocket->canReadLine()) {
            const QString line = QString::fromUtf8(m_commandSocket->readLine()).trimmed();
            lines << line;
            // Variables arrive one per line and are collected until >VPNC_SCRIPT_START. The name
            // ends at the first equals sign and the value keeps later ones: "A=b=c" is stored as
            // "b=c" under "A".
            const QString env = ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV ";
            // The request itself names no certificate, so the decision rests on the latest
            // --servercert report, which has to come before it.
            if (line == ">REQUEST_TO_TRUST_CERTIFICATE")
                answer(lastReport(">VPNINFO_PROGRESS --servercert ") == trustedPin ? "yes" : "no");
            else if (line == ">REQUEST_USERNAME")
                answer(user.toUtf8());
            else if (line == ">REQUEST_PASSWORD")
                answer(givenPassword.toUtf8());
            else if (line.startsWith(env))
                m_environment.insert(
                    line.mid(env.size()).section('=', 0, 0), line.mid(env.size()).section('=', 1));
            else if (line == ">VPNC_SCRIPT_START")
                scriptRun();
        }
    }
    void scriptRun()
    {
        const auto value = [this](const char *name) { return m_environment.value(name); };
        // Variables that were not sent leave blanks at the end, which trimming removes. A run with
        // only a reason and a device is recorded as "disconnect kelvoran-oc".
        runs << QStringList { value("reason"), value("TUNDEV"), value("VPNGATEWAY"),
            value("INTERNAL_IP4_ADDRESS"), value("INTERNAL_IP4_NETMASK") }
                    .join(' ')
                    .trimmed();
        // Only "connect" does any work here; other reasons are recorded and answered with success.
        bool ok = true;
        if (value("reason") == "connect") {
            // The order matters: a route through the device is refused until the link is up. The
            // address is its own peer, so no subnet route appears and only the target is sent into
            // the tunnel. With failConnect set none of this is done.
            ok = !failConnect && run("ip", { "link", "set", value("TUNDEV"), "up" }).isEmpty()
                && run("ip",
                    { "addr", "add", value("INTERNAL_IP4_ADDRESS"), "peer",
                        value("INTERNAL_IP4_ADDRESS"), "dev", value("TUNDEV") })
                       .isEmpty()
                && run("ip", { "route", "add", target + "/32", "dev", value("TUNDEV") }).isEmpty();
        }
        // The next run must not see values of this one, for example an address in a run that sends
        // none.
        m_environment.clear();
        answer(ok ? ">VPNC_SCRIPT_OK" : ">VPNC_SCRIPT_FAILED");
    }

    QTcpServer m_command;
    QTcpServer m_status;
    QTcpSocket *m_commandSocket = nullptr;
    QTcpSocket *m_statusSocket = nullptr;
    QMap<QString, QString> m_environment;
};

// A process that has ended stays in /proc with state Z until its parent collects it. Such an entry
// runs no code any more and counts as ended.
bool zombieOrGone(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    return status.readAll().contains("State:\tZ");
}

} // namespace

class TestOpenConnectLauncher : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well, so the UDP and TCP rows do not share a
    // server or leftover sessions.
    void init()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_rig = std::make_unique<OcservRig>();
        QVERIFY(m_rig->isReady());
    }
    void cleanup() { m_rig.reset(); }

    void connectsCountsAndEnds_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("UDP") << false;
        QTest::newRow("TCP") << true;
    }

    void connectsCountsAndEnds()
    {
        QFETCH(bool, tcp);
        ScriptedClient client;
        client.trustedPin = m_rig->pin();
        client.start(m_rig->launcher(), m_rig->relay(), tcp);
        const QString connectRun = "connect kelvoran-oc " + server + " 203.0.113.";
        // The wait also ends when the launcher stops, so an early failure shows its lines at once
        // instead of after 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!client.runs.filter(connectRun).isEmpty()
                || client.launcher.state() == QProcess::NotRunning,
            60000);
        QVERIFY2(client.runs.filter(connectRun).value(0).endsWith(" 255.255.255.128"),
            qPrintable(client.lines.join('\n')));
        // Waits for the end of the name server report, so that the order check below looks at
        // complete output.
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(">VPNINFO_PROGRESS >DNS_UP END") >= 0, 10000);
        const QStringList order { ">VPNINFO_PROGRESS --servercert " + m_rig->pin(),
            ">REQUEST_TO_TRUST_CERTIFICATE", ">REQUEST_USERNAME", ">REQUEST_PASSWORD",
            ">VPNINFO_PROGRESS Connected as 203.0.113.",
            ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV reason=pre-init",
            ">VPNINFO_PROGRESS >VPNC_SCRIPT_ENV reason=connect",
            ">VPNINFO_PROGRESS >REMOTEIP " + server, ">VPNINFO_PROGRESS >DNS_0_UP " + vpnResolver };
        // Each search starts at the previous hit, so the entries must appear in this order, while
        // other lines may lie between them.
        int at = 0;
        for (const QString &expected : order) {
            at = client.indexOf(expected, at);
            QVERIFY2(at >= 0, qPrintable(expected + "\n" + client.lines.join('\n')));
        }
        QVERIFY(client.runs.first().startsWith("pre-init kelvoran-oc " + server + " 203.0.113."));

        // The arguments in /proc are separated by null bytes, which become blanks for the search.
        // This is the command line of openconnect itself, which shows that the launcher passed the
        // option on.
        const QString programLine = QString::fromUtf8([&] {
            QFile cmdline(QString("/proc/%1/cmdline").arg(client.programPid()));
            cmdline.open(QIODevice::ReadOnly);
            return cmdline.readAll().replace('\0', ' ');
        }());
        QCOMPARE(programLine.contains("--no-dtls"), tcp);

        // Remembers the number of lines before asking, so an older report is not taken for the
        // answer. With 40 lines present, only index 40 and later count.
        const auto counts = [&client]() -> QPair<quint64, quint64> {
            const int before = client.lines.count();
            client.sendStatusRequest();
            QTest::qWaitFor(
                [&] { return client.indexOf(">VPNINFO_PROGRESS >KELVORANSTATS ", before) >= 0; });
            const QStringList fields
                = client.lastReport(">VPNINFO_PROGRESS >KELVORANSTATS ").split(',');
            return qMakePair(fields.value(0).toULongLong(), fields.value(1).toULongLong());
        };
        const auto first = counts();
        // The /32 route through the tunnel wins over the default route, which would reach the
        // target too. Requests and replies both cross the tunnel, so both counters must grow.
        int exitCode = -1;
        run("ping", { "-c", "3", "-i", "0.2", "-W", "2", target }, &exitCode);
        QCOMPARE(exitCode, 0);
        const auto second = counts();
        QVERIFY2(second.first > first.first && second.second > first.second,
            qPrintable(QString("%1,%2 -> %3,%4")
                           .arg(first.first)
                           .arg(first.second)
                           .arg(second.first)
                           .arg(second.second)));

        // The pid has to be read while the launcher still runs, because it is found through the
        // launcher's list of children.
        const qint64 program = client.programPid();
        QVERIFY(program > 0);
        client.launcher.terminate();
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 20000);
        // SIGTERM must still lead to a final script run with the reason "disconnect" before the
        // launcher ends.
        QVERIFY2(client.runs.last().startsWith("disconnect kelvoran-oc"),
            qPrintable(client.runs.join('\n')));
        QTRY_VERIFY(zombieOrGone(program));
    }

    void endsWithoutTheClient_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("failConnect");
        QTest::addColumn<QString>("last"); // the report the run ends after
        QTest::newRow("certificate not trusted")
            << "pin-sha256:other" << password << false << ">REQUEST_TO_TRUST_CERTIFICATE";
        // The empty pin stands for the rig's real one. Qt Test calls this data function before
        // init(), when no rig exists yet to ask.
        QTest::newRow("connect run failed")
            << QString() << password << true << ">VPNC_SCRIPT_START";
    }

    void endsWithoutTheClient()
    {
        QFETCH(QString, pin);
        QFETCH(QString, password);
        QFETCH(bool, failConnect);
        QFETCH(QString, last);
        ScriptedClient client;
        client.trustedPin = pin.isEmpty() ? m_rig->pin() : pin;
        client.givenPassword = password;
        client.failConnect = failConnect;
        client.start(m_rig->launcher(), m_rig->relay(), false);
        // The launcher gets no signal here and has to end by itself after the refusal.
        QTRY_COMPARE_WITH_TIMEOUT(client.launcher.state(), QProcess::NotRunning, 60000);
        QVERIFY(client.indexOf(last) >= 0);
        // The filter matches inside the text, so a "disconnect " run would count too. With an
        // untrusted certificate neither may have happened.
        QVERIFY2(client.runs.filter("connect ").isEmpty() || failConnect,
            qPrintable(client.runs.join('\n')));
        // Checks the untrusted row only: no session may have been reported. When the connect run
        // fails, the session was already up and the expression is false in any case.
        QCOMPARE(client.indexOf(">VPNINFO_PROGRESS Connected as") >= 0 && !failConnect, false);
    }

    void wrongPasswordIsAskedAgain()
    {
        ScriptedClient client;
        client.trustedPin = m_rig->pin();
        client.givenPassword = "wrong";
        client.start(m_rig->launcher(), m_rig->relay(), false);
        // The same wrong password is given to each request, so a second request shows that the
        // refusal led to a new question and not to the end of the run.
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
        client.trustedPin = m_rig->pin();
        client.start(m_rig->launcher(), m_rig->relay(), false);
        // By the first request the launcher has started openconnect, so its pid can be found.
        QTRY_VERIFY_WITH_TIMEOUT(client.indexOf(">REQUEST_USERNAME") >= 0, 60000);
        const qint64 program = client.programPid();
        QVERIFY(program > 0);
        // SIGKILL leaves the launcher no chance to stop its child, so the child has to end without
        // its help.
        client.launcher.kill();
        QTRY_VERIFY_WITH_TIMEOUT(zombieOrGone(program), 20000);
    }

    // Started by hand, the relay finds no launcher and changes nothing.
    void relayAloneFails()
    {
        int exitCode = 0;
        const QString before = run("ip", { "route" });
        const QString output = run(m_rig->relay(), {}, &exitCode);
        QVERIFY(exitCode != 0);
        QVERIFY(output.contains("only openconnect's launcher may run this"));
        QCOMPARE(run("ip", { "route" }), before);
    }

private:
    std::unique_ptr<OcservRig> m_rig;
};

KELVORAN_ROOT_TEST_MAIN(TestOpenConnectLauncher)
#include "tst_openconnectlauncher.moc"
