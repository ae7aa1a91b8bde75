/*
 * Runs the tunnel handlers against shell scripts that play the child programs, and checks what
 * OpenVPN, the user and the routing layer get to see. A test writes the script's shell text,
 * builds a run with one handler and recording peers, and asks it a remote request or a hold. The
 * handler protects the server's route, starts the child and reads its output, and the answer comes
 * back as a release or an abort. The local port is drawn when the handler is built, so shell text
 * that must name it is written between construction and the first question. Child output arrives
 * through the event loop, so results that depend on it are polled, while those due within the call
 * are compared at once.
 */
#include "ConfigDirectory.h"
#include "FullTmpfs.h"
#include "LogCapture.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TunnelTestPeers.h"

#include "events/AbstractVpnCommand.h"
#include "events/Hold.h"
#include "events/OpenVpnState.h"
#include "openvpn/NoTunnelHandler.h"
#include "openvpn/STunnelHandler.h"
#include "openvpn/ScrambleHandler.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/WsTunnelHandler.h"
#include "os/linux/RootStateDirectory.h"
#include "protection/IpPoolList.h"
#include "protection/StaticIpPool.h"
#include "serverlist/ProviderStreamKey.h"
#include "serverlist/Remote.h"
#include "settings/BackendSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>
#include <unistd.h>

using kelvoran::test::FullTmpfs;
using kelvoran::test::LogCapture;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::TemporaryHome;
using kelvoran::test::texts;

namespace {

// An address from a block reserved for documentation, so no real host can be behind it. The
// one-server pools hold it, which makes the server a handler picks predictable.
const QString server = QStringLiteral("198.51.100.10");

// Stands in for stunnel, ss-local, the WebSocket-tunnel client and the
// scramble relay: it notes
// its name and arguments, keeps a copy of a "-c" file, then runs the row's
// shell text.
class FakeChildren {
public:
    // Each script carries the file name a handler looks for in its program directory, so passing
    // path() as that directory is enough to have the fake started in place of the real program.
    FakeChildren()
    {
        for (const char *name : { "stunnel_5_42", "stunnel_5_57", "ss-local",
                 "wstunnel-7_9_2-linux-amd64", "scramble-relay" }) {
            QFile script(m_directory.filePath(name));
            script.open(QIODevice::WriteOnly);
            // The shell text is sourced, not run as a program, so it sees $1, $2 and $dir. The
            // call is noted before the copy is made and both come before the shell text, so a test
            // that has seen the call may still have to wait for the copy. The pid is that of the
            // shell, which stays right for the sleeping child only because the rows use "exec
            // sleep".
            script.write("#!/bin/sh\n"
                         "dir=$(dirname \"$0\")\n"
                         "echo \"$(basename \"$0\") $*\" >> \"$dir/calls\"\n"
                         "echo $$ > \"$dir/pid\"\n"
                         "[ \"$1\" = -c ] && cp \"$2\" \"$dir/copy\"\n"
                         ". \"$dir/behaviour\"\n");
            // Without the execute bit the handler's start would fail, which is how one ShadowSocks
            // row provokes that very error.
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
    }

    QString path() const { return m_directory.path(); }
    // The scripts read this file at each start, so a change takes effect for the next child and
    // leaves a running one alone. Truncating matters because a test may write a shorter text over
    // a longer one.
    void setBehaviour(const QString &shell)
    {
        QFile file(m_directory.filePath("behaviour"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(shell.toUtf8() + '\n');
    }
    // One line for each start, as program name and arguments joined by spaces, so the size is the
    // number of children started so far. The list is empty as long as none has run.
    QStringList calls() const
    {
        return QString::fromUtf8(read("calls")).split('\n', Qt::SkipEmptyParts);
    }
    // A file that is not there yet gives an empty array, which lets tests poll for what a child is
    // about to write.
    QByteArray read(const QString &name) const
    {
        QFile file(m_directory.filePath(name));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    QTemporaryDir m_directory;
};

// The scramble relay's line names the local port, which the test puts in
// for PORT once the handler has drawn it.
QString readyLine(const QString &kind)
{
    // The one line whose port is compared with the handler's own. The port 4000 in the WebSocket
    // and ShadowSocks lines lies outside the range 10000 to 20000 that ports are drawn from, and
    // those rows still expect a release.
    if (kind == "scramble")
        return "Scramble relay listening on 127.0.0.1:PORT/udp, obfuscate";
    if (kind == "stunnel")
        return "2026.12.14 10:00:00 LOG5[ui]: Configuration successful";
    // The shell's printf turns \033 into the escape character, so the handler receives the line
    // with its colour codes. The text it has to find, "Starting UDP server listening cnx on",
    // stands behind the last code and is not interrupted by one.
    if (kind == "ws")
        return "\\033[2m2023-11-09T16:28:48.123456Z\\033[0m \\033[32m INFO\\033[0m "
               "\\033[2mwstunnel::udp\\033[0m\\033[2m:\\033[0m Starting UDP server listening "
               "cnx on 127.0.0.1:4000 with cnx timeout of 30s";
    return " 2026-12-14 10:00:00 INFO: listening at 127.0.0.1:4000";
}

// One handler of the given kind ("stunnel", "ws", "ss" for ShadowSocks in
// server mode, "stealth"), its peers and the question it holds back.
class TunnelRun {
public:
    // The default of 30000 ms keeps the time-out from answering in tests that are about something
    // else. Tests of the time-out itself pass a short one, such as 1500.
    TunnelRun(const QString &kind, const FakeChildren &children, int readinessTimeout = 30000)
        : m_kind(kind)
    {
        // The site's one configuration is for port 8388, the port the parameters ask for below, so
        // a ShadowSocks run finds a match by default. A test that needs a mismatch replaces the
        // site after construction.
        parameters->site
            = shadowSocksSite({ ShadowSocksConfig("aes-256-gcm", 8388, 600, "s3cret") });
        parameters->shadowSocksPortValue = 8388;
        // Handlers work on this very list, not on a copy: tests clear and refill it later to make
        // the next question resolve to another server or to none.
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(server) }));
        if (kind == "stunnel") {
            handler.reset(new STunnelHandler(os, interface, parameters, pools, frontend, tracker,
                              BackendSettings::STunnel542, children.path(), children.path()),
                &QObject::deleteLater);
        } else if (kind == "ws") {
            handler.reset(new WsTunnelHandler(
                              os, interface, parameters, pools, frontend, tracker, children.path()),
                &QObject::deleteLater);
        } else if (kind == "scramble") {
            parameters->scrambleMethod = "obfuscate";
            parameters->scrambleMask = "lab mask";
            handler.reset(new ScrambleHandler(
                              os, interface, parameters, pools, frontend, tracker, children.path()),
                &QObject::deleteLater);
        } else {
            // Both remaining kinds, "ss" and "stealth", are the same class. The flag decides
            // whether the server comes from the site or from the list of stealth proxies.
            handler.reset(new ShadowSocksHandler(os, interface, parameters, frontend, pools,
                              tracker, kind == "stealth", children.path()),
                &QObject::deleteLater);
        }
        handler->setReadinessTimeout(readinessTimeout);
    }
    ~TunnelRun()
    {
        m_remote.reset();
        // A handler gives its host route back when it goes: before the OS layer goes.
        handler.reset();
        // The deleter is deleteLater, so dropping the last reference only posts the deletion.
        // Delivering it here makes the handler's destructor run while os, interface and frontend
        // still exist, as members go only after this body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The remote request or first hold that starts the child.
    void ask(int holdNumber = 0)
    {
        if (m_kind == "stunnel" || m_kind == "ws" || m_kind == "scramble") {
            // The Remote is kept across calls, as one request object that the handler rewrites to
            // the loopback address and local port. A repeated ask therefore hands in the rewritten
            // host, and the handler has to take the server from the pool.
            if (!m_remote)
                m_remote = std::make_unique<Remote>(server, 1194, "udp");
            // Connects again at each call on the same Remote. After a second ask one signal adds
            // two entries to answers, so tests that ask repeatedly look for an entry with
            // contains() and do not compare the whole list.
            watch(m_remote.get());
            handler->onRemote(*m_remote);
        } else {
            // The child answers long after this call has returned, so the hold must outlive it.
            // Its parent m_holds keeps it until the run is destroyed. As each hold is a new
            // object, its answer is counted once.
            Hold *hold = new Hold(holdNumber, &m_holds);
            watch(hold);
            handler->onHold(*hold);
        }
    }
    Remote *remote() const { return m_remote.get(); }
    bool childRunning() const { return handler->isChildRunning(); }

    TunnelOsAbstraction os;
    QSharedPointer<TunnelInterface> interface = QSharedPointer<TunnelInterface>::create();
    QSharedPointer<TunnelParameters> parameters = QSharedPointer<TunnelParameters>::create();
    IpPoolList pools;
    RecordingFrontend frontend;
    StateRecorder tracker;
    QSharedPointer<ObfuscationTunnelHandler> handler;
    // "release" or "abort", once per answer.
    QStringList answers;

private:
    template<typename Question> void watch(Question *question)
    {
        // A plain lambda without a context object: the connection lasts as long as the question
        // does. It writes to answers, so questions have to go before that list, which the
        // destructor and the order of the members ensure.
        QObject::connect(question, &Question::release, [this] { answers << "release"; });
        QObject::connect(question, &Question::abort, [this] { answers << "abort"; });
    }

    QString m_kind;
    std::unique_ptr<Remote> m_remote;
    QObject m_holds;
};

QStringList errorTexts(const RecordingFrontend &frontend)
{
    // Takes only the calls recorded as "error" and joins title and detail with " / ". An error
    // without detail therefore ends in " / ", which the resolve tests expect.
    QStringList result;
    for (const auto &call : frontend.calls) {
        if (call.text == "error")
            result << call.json.value("message").toString() + " / "
                    + call.json.value("informative-text").toString();
    }
    return result;
}

// Keeps the proxy that a handler hands to OpenVPN's launcher, as host and port with a space
// between. The two other overrides are there because a command must have them.
class RecordingCommandForSocks : public AbstractVpnCommand {
public:
    bool isIpv6ProtectionRequired() const override { return false; }
    void start(QProcess &) override { }
    void setSocksProxy(const QString &host, const QString &port) override
    {
        socks = host + ' ' + port;
    }
    QString socks;
};

// Alive and not yet a zombie.
bool isAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // The line reads like "4711 (sleep) S 1 ...". The name in brackets may itself hold brackets or
    // spaces, so the search is for the last ')', and the state letter is two characters behind it.
    // A zombie has state Z: it has ended and merely waits to be collected, so it counts as gone.
    const QByteArray fields = stat.readAll();
    return fields.mid(fields.lastIndexOf(')') + 2, 1) != "Z";
}

// Notes whether the handler told the launcher that the relay takes care of scrambling. The flag
// starts as false, so a handler that says nothing fails the test.
class RelayedCommand : public AbstractVpnCommand {
public:
    bool isIpv6ProtectionRequired() const override { return false; }
    void start(QProcess &) override { }
    void setScrambleRelayed() override { relayed = true; }
    bool relayed = false;
};

bool isFree(int port)
{
    // Both protocols are tried, as a port may be taken for one and free for the other. The sockets
    // close on return, so the check does not occupy the port.
    QTcpServer tcp;
    QUdpSocket udp;
    return tcp.listen(QHostAddress::LocalHost, quint16(port))
        && udp.bind(QHostAddress::LocalHost, quint16(port));
}

// Writes the stealth-proxy list as the provider stores it. The stream cipher
// is its own inverse, so deciphering plain text enciphers it.
void writeStealthProxies(ConfigDirectory &config, const QByteArray &lines)
{
    // The heading row is put in front here, so callers pass data rows alone and an empty argument
    // makes a list with a heading and no entry.
    config.write("configs-stealth-proxies.csv",
        ProviderStreamKey::ofBuild().decipher("Country;City;Host;Port;Password;Method\n" + lines));
}

} // namespace

class TestTunnelHandlers : public QObject {
    Q_OBJECT

private slots:
    void noTunnelPassesStatesThrough_data()
    {
        QTest::addColumn<QString>("remoteIp");
        // The recorder writes a state as name, then description, local and remote address in
        // brackets. With no tunnel in between, the remote address must come through unchanged, and
        // an empty one must stay "[]" and not be filled in.
        QTest::newRow("server") << server;
        QTest::newRow("empty") << QString();
    }
    void noTunnelPassesStatesThrough()
    {
        QFETCH(QString, remoteIp);
        StateRecorder tracker;
        NoTunnelHandler handler(tracker);
        OpenVpnState state("CONNECTED", 5, "SUCCESS", "203.0.113.2", remoteIp);
        handler.onState(state);
        QCOMPARE(tracker.states,
            QStringList(QStringLiteral("CONNECTED [SUCCESS] [203.0.113.2] [%1]").arg(remoteIp)));
    }

    // What all three handlers do alike: the child's readiness answers the
    // question OpenVPN asked, anything else aborts it, and the states name
    // the real server.
    void commonRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("errors");
        // Each kind gets the same six cases. The test runs with a readiness time-out of 1500 ms,
        // and the pauses in the shell text are chosen around it: 0.5 s stays well inside, 2.5 s
        // goes past it.
        for (const QString kind : { "stunnel", "ws", "ss", "scramble" }) {
            const QString ready = readyLine(kind);
            // A handler that looked at each read by itself would miss a line cut in two. For the
            // relay the line has 57 characters and the cut falls at 28, just before the address,
            // so the word PORT stays whole and can still be replaced.
            const int half = ready.size() / 2;
            QTest::addRow("%s ready", qPrintable(kind))
                << kind << "printf '" + ready + "\\n'; exec sleep 600"
                << "release" << 0;
            QTest::addRow("%s ready line over two reads", qPrintable(kind))
                << kind
                << "printf 'starting\\n" + ready.left(half) + "'; sleep 0.5; printf '"
                    + ready.mid(half) + "\\n'; exec sleep 600"
                << "release" << 0;
            QTest::addRow("%s ready on stderr", qPrintable(kind))
                << kind << "printf '" + ready + "\\n' >&2; exec sleep 600"
                << "release" << 0;
            // Only the scramble relay's end is reported, with its reason.
            QTest::addRow("%s dies before ready", qPrintable(kind))
                << kind << "echo starting; exit 1"
                << "abort" << (kind == "scramble" ? 1 : 0);
            // The child ends at about 2.5 s, a second after the time-out would have struck. The
            // release must already have stopped the timer, and an end after readiness must not
            // turn into an abort or a message.
            QTest::addRow("%s dies after ready", qPrintable(kind))
                << kind << "printf '" + ready + "\\n'; sleep 2.5; exit 1"
                << "release" << 0;
            QTest::addRow("%s never ready", qPrintable(kind))
                << kind << "echo starting; exec sleep 600"
                << "abort" << 1;
        }
        // The run uses UDP, so the TCP line must not count as readiness although it differs by
        // little. The request then ends by the time-out, with one error.
        QTest::newRow("ws ready line of the other protocol")
            << "ws"
            << "echo 'INFO wstunnel::tcp: Starting TCP server listening cnx on 127.0.0.1:4000'; "
               "exec sleep 600"
            << "abort" << 1;
        // Port 1 can't be the drawn one, which is at least 10000. A handler that looked for the
        // wording alone would release OpenVPN towards a port nobody of ours listens on.
        QTest::newRow("scramble ready line of another port")
            << "scramble"
            << "echo 'Scramble relay listening on 127.0.0.1:1/udp, obfuscate'; exec sleep 600"
            << "abort" << 1;
    }
    void commonRules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, behaviour);
        QFETCH(QString, answer);
        QFETCH(int, errors);
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour(behaviour);
        TunnelRun run(kind, children, 1500);
        const int localPort = run.handler->localPort();
        QVERIFY(localPort >= 10000 && localPort <= 20000);
        // The port is known only once the handler exists, so the text is written a second time
        // with PORT replaced. No child has started yet, so this is the version it reads.
        children.setBehaviour(QString(behaviour).replace("PORT", QString::number(localPort)));
        OpenVpnState before("CONNECTING", 1, "", "", "");
        run.handler->onState(before);

        run.ask();
        // Compared at once, without waiting: the route to the server has to be in place when the
        // child starts connecting, or its traffic could go into the tunnel it is meant to carry.
        QCOMPARE(run.os.calls, QStringList("protect " + server));
        QTRY_COMPARE(run.answers, QStringList(answer));
        if (QTest::currentDataTag() == kind + " dies after ready") {
            // It outlives the readiness time-out: neither the time-out nor
            // its end may change the answer or reach the user.
            QTRY_VERIFY_WITH_TIMEOUT(!run.childRunning(), 10000);
        }
        // Compared again, since the wait above ends at the first match. In the row that dies after
        // readiness the child's end has been handled by now, and a second answer would show here.
        QCOMPARE(run.answers, QStringList(answer));
        QCOMPARE(errorTexts(run.frontend).size(), errors);
        // A child is left only where it became ready and has not ended by itself. After an abort,
        // also one by time-out, the handler must have stopped it.
        QCOMPARE(run.childRunning(),
            answer == "release" && errors == 0
                && QTest::currentDataTag() != kind + " dies after ready");

        // OpenVPN talks to the local end of the tunnel and so reports the loopback address as its
        // remote. The handler has to put the server's address in its place, while the earlier
        // state with an empty remote stays empty.
        OpenVpnState connected("CONNECTED", 5, "SUCCESS", "203.0.113.2", "127.0.0.1");
        run.handler->onState(connected);
        QCOMPARE(run.tracker.states,
            QStringList(
                { "CONNECTING [] [] []", "CONNECTED [SUCCESS] [203.0.113.2] [" + server + "]" }));
        QCOMPARE(run.handler->localPort(), localPort);
        // The end of OpenVPN stops the child and gives the route back. That holds for the aborted
        // rows too: up to here their route is still protected, so "release" comes once and last.
        run.handler->onOpenVpnTerminated();
        QVERIFY(!run.childRunning());
        QCOMPARE(run.os.calls, QStringList({ "protect " + server, "release " + server }));
    }

    void localPortIsFreeWhenDrawn()
    {
        // Most of the range taken: every draw still lands on a free port.
        QList<QSharedPointer<QTcpServer>> taken;
        // Takes the even ports, 5001 at most. A handler that drew without checking would hit a
        // taken port about every second time, so 20 draws would hardly all pass by luck.
        for (int port = 10000; port <= 20000; port += 2) {
            auto listener = QSharedPointer<QTcpServer>::create();
            if (listener->listen(QHostAddress::LocalHost, quint16(port)))
                taken << listener;
        }
        QVERIFY(taken.size() > 4000);
        FakeChildren children;
        for (int i = 0; i < 20; ++i) {
            TunnelRun run("ws", children);
            const int port = run.handler->localPort();
            QVERIFY2(port >= 10000 && port <= 20000, qPrintable(QString::number(port)));
            // Also shows that the handler does not keep the port bound itself after drawing it,
            // which would stop the child from listening there.
            QVERIFY2(isFree(port), qPrintable(QString::number(port)));
        }
    }

    void stunnelConfiguration()
    {
        // An exact comparison, so order and spelling of the options count. "foreground = yes"
        // keeps stunnel in the started process, where its output and its end can be watched, and
        // the empty "pid" makes it write no pid file.
        QCOMPARE(STunnelHandler::configuration(12345, QHostAddress("192.0.2.3"), 443),
            QByteArray("syslog = no\npid =\nforeground = yes\n[openvpn]\nclient = yes\n"
                       "accept = 127.0.0.1:12345\nconnect = 192.0.2.3:443\n"));
    }

    void stunnelFileIsOwnerOnlyAndGoneAtReadiness()
    {
        TemporaryHome home;
        FakeChildren children;
        // A leftover, longer than the new content and readable by all.
        QDir(children.path()).mkpath("configs");
        QFile leftover(children.path() + "/configs/STunnel.conf");
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        // 2000 bytes are far more than the new content needs. If the file were written over
        // without being cut, the x's would remain behind it and the comparison with the copy would
        // fail.
        leftover.write(QByteArray(2000, 'x'));
        // The hex digits are Qt's permission groups: 6 for owner and user, read and write, then 4
        // for group and others, read. If the handler kept an existing file's mode, the child would
        // note 644 and not 600.
        leftover.setPermissions(QFileDevice::Permissions(0x6644));
        leftover.close();
        // The fake copies only a "-c" file by itself and stunnel gets its file as the first
        // argument, so the text does it here. Mode and copy are taken before the readiness line,
        // as the handler deletes the file when it sees that line.
        children.setBehaviour(
            "stat -c %a \"$1\" > \"$dir/mode\"; cp \"$1\" \"$dir/copy\"; sleep 0.3; "
            "echo 'LOG5[ui]: Configuration successful'; exec sleep 600");
        TunnelRun run("stunnel", children);
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("release"));
        QCOMPARE(children.read("mode").trimmed(), QByteArray("600"));
        // Port 443 is the tunnel's port on the server. The 1194 in OpenVPN's request is not used
        // for it, and the same 443 is reported to the interface below.
        QCOMPARE(children.read("copy"),
            STunnelHandler::configuration(run.handler->localPort(), QHostAddress(server), 443));
        // Checked without waiting: at the moment OpenVPN is released the file must already be
        // gone.
        QVERIFY(!QFile::exists(children.path() + "/configs/STunnel.conf"));
        QCOMPARE(children.calls(),
            QStringList("stunnel_5_42 " + children.path() + "/configs/STunnel.conf"));
        QCOMPARE(run.remote()->host(), QString("127.0.0.1"));
        QCOMPARE(run.remote()->port(), run.handler->localPort());
        QCOMPARE(run.interface->calls, QStringList("tunnel port 443"));
    }

    void stunnelErrorLines_data()
    {
        QTest::addColumn<QString>("line");
        // An exclamation mark anywhere in a line makes it an error line. The third row has the
        // readiness text and the mark together, and there the error must win, or OpenVPN would be
        // released to a tunnel that failed.
        QTest::newRow("error mark") << "[!] Error resolving server";
        QTest::newRow("mark inside a text") << "LOG5[ui]: Service [openvpn] is gone!";
        QTest::newRow("mark and readiness") << "Configuration successful!";
    }
    void stunnelErrorLines()
    {
        QFETCH(QString, line);
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour("echo '" + line + "'; exec sleep 600");
        TunnelRun run("stunnel", children);
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("abort"));
        // The whole line is passed on to the user as the detail of the message, so it can be
        // compared word for word.
        QCOMPARE(errorTexts(run.frontend), QStringList("STunnel Error. / Error line: " + line));
        QVERIFY(!QFile::exists(children.path() + "/configs/STunnel.conf"));
    }

    void stunnelVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("program");
        QTest::newRow("5.42") << 0 << "stunnel_5_42";
        QTest::newRow("5.57") << 1 << "stunnel_5_57";
        // 7 is no known version, as a settings file could hold one. The handler then falls back to
        // the 5.42 program and still starts something.
        QTest::newRow("unknown") << 7 << "stunnel_5_42";
    }
    void stunnelVersions()
    {
        QFETCH(int, version);
        QFETCH(QString, program);
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour("exec sleep 600");
        TunnelOsAbstraction os;
        IpPoolList pools;
        pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(server) }));
        RecordingFrontend frontend;
        StateRecorder tracker;
        STunnelHandler handler(os, QSharedPointer<TunnelInterface>::create(),
            QSharedPointer<TunnelParameters>::create(), pools, frontend, tracker,
            BackendSettings::STunnelVersion(version), children.path(), children.path());
        Remote remote(server, 1194, "udp");
        handler.onRemote(remote);
        // Takes the first word of the first call, so "stunnel_5_42 /some/path" gives
        // "stunnel_5_42". Until the child has run, value(0) is an empty string and the wait goes
        // on.
        QTRY_COMPARE(children.calls().value(0).section(' ', 0, 0), program);
    }

    // stunnel and the WebSocket tunnel answer OpenVPN's remote requests alike.
    void remoteRequests_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("resolveError");
        QTest::newRow("stunnel") << "stunnel"
                                 << "STunnel can't resolve hostname. DNS request failed.";
        QTest::newRow("ws") << "ws"
                            << "WsTunnel can't resolve hostname. DNS request failed.";
        QTest::newRow("scramble") << "scramble"
                                  << "Scramble relay can't resolve hostname. DNS request failed.";
    }
    void remoteRequests()
    {
        QFETCH(QString, kind);
        QFETCH(QString, resolveError);
        TemporaryHome home;
        FakeChildren children;
        {
            // A second request while the child runs moves the route only.
            TunnelRun run(kind, children);
            // The text is used by all children of this block. A later child announces the same
            // port, so a release after a restart also shows that the handler kept its local port.
            children.setBehaviour("printf '"
                + readyLine(kind).replace("PORT", QString::number(run.handler->localPort()))
                + "\\n'; exec sleep 600");
            run.ask();
            QTRY_COMPARE(run.answers, QStringList("release"));
            run.ask();
            QCOMPARE(run.remote()->host(), QString("127.0.0.1"));
            QCOMPARE(run.remote()->port(), run.handler->localPort());
            QCOMPARE(children.calls().size(), 1);
            // The route is given back and set again even though the server is the same, so it
            // follows a network that changed in between. The child keeps running and no second
            // call is noted.
            QCOMPARE(run.os.calls,
                QStringList({ "protect " + server, "release " + server, "protect " + server }));
            // The pool drew another server after failed reconnects: the
            // child follows it, with its route, and holds OpenVPN back again.
            const QString other = QStringLiteral("198.51.100.11");
            run.pools.clear();
            run.pools.append(
                QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(other) }));
            run.os.calls.clear();
            run.answers.clear();
            run.ask();
            QTRY_VERIFY(run.answers.contains("release"));
            QVERIFY(!run.answers.contains("abort"));
            QCOMPARE(children.calls().size(), 2);
            QCOMPARE(run.handler->serverAddress(), QHostAddress(other));
            // The old server's route goes before the new one is set, so no route is left behind
            // for a server that is no longer used.
            QCOMPARE(run.os.calls, QStringList({ "release " + server, "protect " + other }));
            // The child died: the next request starts another.
            ::kill(pid_t(children.read("pid").trimmed().toLongLong()), SIGKILL);
            // The handler learns of the child's end through the event loop. Asking before that
            // would find a child that still counts as running, and none would be started.
            QTRY_VERIFY(!run.childRunning());
            run.ask();
            QTRY_COMPARE(children.calls().size(), 3);
        }
        {
            // A new run on the same fakes: the count of calls goes on from 3 and must stay there.
            // With an empty pool there is no address to resolve, so the request is aborted within
            // the call, before any route or child. The remote still points to the local port.
            TunnelRun run(kind, children);
            run.pools.clear();
            run.ask();
            QCOMPARE(run.answers, QStringList("abort"));
            QCOMPARE(errorTexts(run.frontend), QStringList(resolveError + " / "));
            QCOMPARE(run.remote()->host(), QString("127.0.0.1"));
            QCOMPARE(run.remote()->port(), run.handler->localPort());
            QVERIFY(run.os.calls.isEmpty());
            QCOMPARE(children.calls().size(), 3);
        }
    }

    void wsTunnelCommandLine_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("readiness");
        // Protocol 1 is TCP and 0 is UDP, and it shows both in the "-L" scheme and in the
        // readiness text. 12345 is the local port, 443 the port behind the far end, and 8458 the
        // one the WebSocket connection goes to.
        QTest::newRow("tcp") << 1
                             << QStringList { "client", "-L", "tcp://12345:127.0.0.1:443",
                                    "wss://192.0.2.3:8458" }
                             << "Starting TCP server listening cnx on";
        QTest::newRow("udp") << 0
                             << QStringList { "client", "-L", "udp://12345:127.0.0.1:443",
                                    "wss://192.0.2.3:8458" }
                             << "Starting UDP server listening cnx on";
    }
    void wsTunnelCommandLine()
    {
        QFETCH(int, protocol);
        QFETCH(QStringList, arguments);
        QFETCH(QString, readiness);
        QCOMPARE(WsTunnelHandler::arguments(protocol, 12345, 443, QHostAddress("192.0.2.3"), 8458),
            arguments);
        QCOMPARE(WsTunnelHandler::readinessText(protocol), readiness);
    }

    void wsTunnelOnAnotherProcessor()
    {
        FakeChildren children;
        children.setBehaviour("exec sleep 600");
        TunnelRun run("ws", children);
        // Changed after the handler was built, so it has to ask at the request and not in its
        // constructor. The refusal comes within the call, before a child is started, hence the
        // comparisons without waiting.
        run.os.wsTunnelSupported = false;
        run.ask();
        QCOMPARE(run.answers, QStringList("abort"));
        QCOMPARE(errorTexts(run.frontend),
            QStringList("Error while starting WsTunnel / WsTunnel is not supported on this "
                        "Operative System"));
        QVERIFY(!run.childRunning());
        QVERIFY(children.calls().isEmpty());
    }

    void scrambleCommandLine_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("arguments");
        const QStringList head { "12345", "192.0.2.3", "1194" };
        // A leading space, a quote and a backslash must arrive as one unchanged argument. The
        // relay gets a list and no shell is in between, so quoting or trimming would alter the
        // mask.
        QTest::newRow("udp obfuscate")
            << 0 << "obfuscate"
            << " m\"a\\sk"
            << QStringList { "client", "udp" } + head + QStringList { "obfuscate", " m\"a\\sk" };
        QTest::newRow("tcp xormask")
            << 1 << "xormask"
            << "k" << QStringList { "client", "tcp" } + head + QStringList { "xormask", "k" };
        // The relay refuses a mask these methods do not use.
        QTest::newRow("reverse, a mask in the catalogue")
            << 0 << "reverse"
            << "k" << QStringList { "client", "udp" } + head + QStringList { "reverse" };
        QTest::newRow("xorptrpos")
            << 1 << "xorptrpos"
            << "" << QStringList { "client", "tcp" } + head + QStringList { "xorptrpos" };
    }
    void scrambleCommandLine()
    {
        QFETCH(int, protocol);
        QFETCH(QString, method);
        QFETCH(QString, mask);
        QFETCH(QStringList, arguments);
        QCOMPARE(ScrambleHandler::arguments(
                     protocol, 12345, QHostAddress("192.0.2.3"), 1194, method, mask),
            arguments);
    }

    // The handler starts the relay with the attempt's option and tells
    // OpenVPN's launcher that the relay carries the scramble option.
    void scrambleRelayCarriesTheOption()
    {
        TemporaryHome home;
        FakeChildren children;
        TunnelRun run("scramble", children);
        RelayedCommand command;
        // Asked before the child runs, and answered without it: whether the relay carries the
        // option depends on the handler alone.
        run.handler->onOpenVpnPrepareArguments(command);
        QVERIFY(command.relayed);
        children.setBehaviour("printf '"
            + readyLine("scramble").replace("PORT", QString::number(run.handler->localPort()))
            + "\\n'; exec sleep 600");
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("release"));
        // The fake joins its arguments with spaces, so the two words of the mask can't be told
        // from two arguments here. That the mask is one argument is checked by
        // scrambleCommandLine.
        QCOMPARE(children.calls(),
            QStringList(QStringLiteral("scramble-relay client udp %1 %2 1194 obfuscate lab mask")
                            .arg(run.handler->localPort())
                            .arg(server)));
        QCOMPARE(run.interface->calls, QStringList("tunnel port 1194"));
        QCOMPARE(run.remote()->host(), QString("127.0.0.1"));
        QCOMPARE(run.remote()->port(), run.handler->localPort());
    }

    // A child whose record cannot be kept is ended at once: after a crash of
    // the client nothing would end it. The tunnel's question is aborted.
    void unrecordedChildIsEnded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("stunnel") << "stunnel";
        QTest::newRow("WebSocket tunnel") << "ws";
        QTest::newRow("scramble relay") << "scramble";
        QTest::newRow("ShadowSocks") << "ss";
    }

    void unrecordedChildIsEnded()
    {
        QFETCH(QString, kind);
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour("exec sleep 600");
        TunnelRun run(kind, children);
        // Filled after the handler is built and before it is asked, so what fails is the writing
        // of the child's record and not the setup. Asking whether it is really full guards against
        // a test that passes without having tested anything.
        FullTmpfs full(RootStateDirectory::path(RootStateDirectory::Kind::Boot));
        QVERIFY2(full.isFull(), qPrintable(full.failure()));
        LogCapture log;
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("abort"));
        QVERIFY(!run.childRunning());
        QCOMPARE(errorTexts(run.frontend).size(), 1);
        // Exactly one warning, so the failure is logged once for the child that was ended, and it
        // names the place that could not be written.
        QCOMPARE(log.lines(QtWarningMsg)
                     .filter(QRegularExpression(
                         " is ended, no record of it could be kept: cannot write /run/kelvoran/"))
                     .size(),
            1);
    }

    // A relay that cannot start tells the user why, and OpenVPN's question
    // is aborted rather than left waiting.
    void scrambleRelayFailures_data()
    {
        QTest::addColumn<QString>("program"); // "fake", "missing" or "real"
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("error");
        QTest::newRow("program missing")
            << "missing"
            << ""
            << "Error while starting the scramble relay / The "
               "scramble relay DIR/scramble-relay could not be started";
        QTest::newRow("port taken")
            << "real"
            << ""
            << "Error while starting the scramble relay / scramble relay: "
               "cannot listen on udp 127.0.0.1:PORT: Address already in use";
        QTest::newRow("ends silently") << "fake"
                                       << "exit 3"
                                       << "Error while starting the scramble relay / The scramble "
                                          "relay ended with exit code 3.";
        QTest::newRow("refuses its arguments")
            << "fake"
            << "echo 'scramble relay: unknown scramble method: x' >&2; exit 64"
            << "Error while starting the scramble relay / scramble relay: unknown scramble "
               "method: x";
    }
    void scrambleRelayFailures()
    {
        QFETCH(QString, program);
        QFETCH(QString, behaviour);
        QFETCH(QString, error);
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour(behaviour);
        const QString relay = children.path() + "/scramble-relay";
        // For "missing" the fake is simply removed. For "real" a link to the built relay takes its
        // name, so the handler starts the true program and its own message reaches the test.
        if (program != "fake")
            QVERIFY(QFile::remove(relay));
        if (program == "real")
            QVERIFY(QFile::link(KELVORAN_SCRAMBLE_PROGRAM, relay));
        TunnelRun run("scramble", children);
        // Bound after the handler has drawn the port and before the relay starts: the port was
        // free when drawn and is taken when needed. The relay has to report this, as nothing else
        // would tell the user.
        QUdpSocket taken;
        QVERIFY(taken.bind(QHostAddress::LocalHost, quint16(run.handler->localPort())));
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("abort"));
        const QStringList errors = errorTexts(run.frontend);
        QCOMPARE(errors.size(), 1);
        QString expected = QString(error)
                               .replace("DIR", children.path())
                               .replace("PORT", QString::number(run.handler->localPort()));
        // A test run as root shows instead that the relay never runs as root.
        if (program == "real" && geteuid() == 0)
            expected = "Error while starting the scramble relay / scramble relay: client mode "
                       "runs with the user's ids, not as root";
        // Only the start is compared, so further output of the relay behind the reason does not
        // matter.
        QVERIFY2(errors[0].startsWith(expected), qPrintable(errors[0]));
        QVERIFY(!run.childRunning());
        // After the abort the route is still held, and the end of OpenVPN gives it back. That end
        // must not add a second answer to a question already aborted.
        QCOMPARE(run.os.calls, QStringList("protect " + server));
        run.handler->onOpenVpnTerminated();
        QCOMPARE(run.os.calls, QStringList({ "protect " + server, "release " + server }));
        QCOMPARE(run.answers, QStringList("abort"));
    }

    void shadowSocksConfiguration()
    {
        QCOMPARE(ShadowSocksHandler::configuration(
                     12345, "aes-256-gcm", "pa\"ss", QHostAddress("192.0.2.3"), 443, 300),
            QByteArray("{\n"
                       "    \"fast_open\": false,\n"
                       "    \"local_address\": \"127.0.0.1\",\n"
                       "    \"local_port\": 12345,\n"
                       "    \"method\": \"aes-256-gcm\",\n"
                       "    \"password\": \"pa\\\"ss\",\n"
                       "    \"server\": \"192.0.2.3\",\n"
                       "    \"server_port\": 443,\n"
                       "    \"timeout\": 300,\n"
                       "    \"workers\": 1\n"
                       "}\n"));
        // A null address gives an empty string, so the entry is still there and the file stays
        // valid JSON.
        QVERIFY(ShadowSocksHandler::configuration(1, "m", "p", QHostAddress(), 1, 1)
                    .contains("\"server\": \"\","));
    }

    void shadowSocksMisconfiguration_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QByteArray>("proxies");
        QTest::newRow("server without ShadowSocks") << "ss" << false << QByteArray();
        QTest::newRow("no configuration for the port") << "ss" << true << QByteArray();
        QTest::newRow("empty stealth-proxy list") << "stealth" << true << QByteArray();
        // The entry is complete except for its port, and 0 can't be connected to. It has to be
        // skipped, which leaves nothing to choose from.
        QTest::newRow("stealth-proxy list without valid entry")
            << "stealth" << true << QByteArray("USA;Dallas;192.0.2.1;0;pw;aes-256-gcm\n");
    }
    void shadowSocksMisconfiguration()
    {
        QFETCH(QString, kind);
        QFETCH(bool, offered);
        QFETCH(QByteArray, proxies);
        TemporaryHome home;
        ConfigDirectory config;
        writeStealthProxies(config, proxies);
        FakeChildren children;
        children.setBehaviour("exec sleep 600");
        TunnelRun run(kind, children);
        // Replaces the site that the run set up. The parameters ask for port 8388 and the one
        // configuration is for 8389, so it must not be taken as a near match. Without an offer the
        // list is empty.
        run.parameters->site = shadowSocksSite(offered
                ? QList<ShadowSocksConfig> { ShadowSocksConfig("m", 8389, 300, "p") }
                : QList<ShadowSocksConfig> {});
        run.ask();
        // The abort comes within the call. There is no server to set a route for and nothing to
        // start, and the user gets no message from the handler.
        QCOMPARE(run.answers, QStringList("abort"));
        QVERIFY(errorTexts(run.frontend).isEmpty());
        QVERIFY(children.calls().isEmpty());
    }

    void stealthProxySelection_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("chosen");
        // The id is country and city joined by a hyphen. An id that matches no entry, or an empty
        // one, falls back to the first entry of the list, here Dallas, so a connection is still
        // possible.
        QTest::newRow("by id") << "DEU-Berlin"
                               << "203.0.113.21";
        QTest::newRow("unknown id") << "FRA-Paris"
                                    << "203.0.113.20";
        QTest::newRow("fresh installation") << ""
                                            << "203.0.113.20";
    }
    void stealthProxySelection()
    {
        QFETCH(QString, id);
        QFETCH(QString, chosen);
        TemporaryHome home;
        ConfigDirectory config;
        writeStealthProxies(config,
            "USA;Dallas;203.0.113.20;8388;pw-dallas;aes-256-gcm\n"
            "DEU;Berlin;203.0.113.21;8389;pw-berlin;chacha20-ietf-poly1305\n");
        BackendSettings().setProxyStealthProxyId(id);
        FakeChildren children;
        children.setBehaviour("exec sleep 600");
        TunnelRun run("stealth", children);
        run.ask();
        QTRY_COMPARE(children.calls().size(), 1);
        // The fake notes its call before it copies the file, so having seen the call does not mean
        // the copy is complete. This has to be waited for as well.
        QTRY_VERIFY(children.read("copy").contains("\"server\": \"" + chosen.toUtf8() + "\""));
        QCOMPARE(run.os.calls, QStringList("protect " + chosen));
        QCOMPARE(run.interface->calls.value(0), "allowed " + chosen);
        // The child sleeps without a readiness line, so the hold must stay open: choosing a proxy
        // and starting the child is not yet an answer.
        QVERIFY(run.answers.isEmpty());
    }

    void shadowSocksFile()
    {
        TemporaryHome home;
        FakeChildren children;
        children.setBehaviour("stat -c %a \"$2\" > \"$dir/mode\"; echo \"$2\" > \"$dir/name\"; "
                              "sleep 0.3; echo ' INFO: listening at 127.0.0.1:4000'; "
                              "exec sleep 600");
        TunnelRun run("ss", children);
        RecordingCommandForSocks command;
        // Here OpenVPN is led through the tunnel as a SOCKS proxy on the local port, and no remote
        // is rewritten as with the other handlers. The launcher needs the port before ss-local
        // runs, so it has to be fixed from construction on.
        run.handler->onOpenVpnPrepareArguments(command);
        QCOMPARE(command.socks, "127.0.0.1 " + QString::number(run.handler->localPort()));
        run.ask();
        QTRY_COMPARE(run.answers, QStringList("release"));
        QCOMPARE(children.read("mode").trimmed(), QByteArray("600"));
        QCOMPARE(children.read("copy"),
            ShadowSocksHandler::configuration(run.handler->localPort(), "aes-256-gcm", "s3cret",
                QHostAddress(server), 8388, 600));
        QVERIFY(!QFile::exists(QString::fromUtf8(children.read("name").trimmed())));
        QCOMPARE(run.interface->calls, QStringList("tunnel port 8388"));
        // A later hold moves the route and starts nothing.
        run.ask(1);
        QCOMPARE(run.os.calls,
            QStringList({ "protect " + server, "release " + server, "protect " + server }));
        QCOMPARE(children.calls().size(), 1);
        QCOMPARE(run.answers, QStringList("release"));
        // Once the pool drew another server, a later hold starts ss-local on it.
        const QString other = QStringLiteral("198.51.100.11");
        run.pools.clear();
        run.pools.append(
            QSharedPointer<StaticIpPool>::create(QList<QHostAddress> { QHostAddress(other) }));
        run.os.calls.clear();
        // The server differs from the one ss-local was started with, so the hold waits for the new
        // child as the first one did. Each hold is its own object, so the list grows by exactly
        // one.
        run.ask(2);
        QTRY_COMPARE(run.answers, QStringList({ "release", "release" }));
        QCOMPARE(children.calls().size(), 2);
        QCOMPARE(children.read("copy"),
            ShadowSocksHandler::configuration(
                run.handler->localPort(), "aes-256-gcm", "s3cret", QHostAddress(other), 8388, 600));
        QCOMPARE(run.os.calls, QStringList({ "release " + server, "protect " + other }));
    }

    // The file with the password never outlives the handler.
    void shadowSocksPasswordFileGoes_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing library")
            << "echo 'ss-local: error while loading shared libraries: libev.so.4'; exec sleep 600"
            << "Error while starting Stealth Proxy / Shared libraries are missing";
        QTest::newRow("port taken") << "echo 'TCP server listen failed.'; exit 1" << QString();
        QTest::newRow("dies") << "exit 1" << QString();
        QTest::newRow("never ready") << "exec sleep 600" << QString();
        QTest::newRow("cannot start")
            << ""
            << "Error while starting Stealth Proxy / ss-local could not be started";
    }
    void shadowSocksPasswordFileGoes()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, error);
        TemporaryHome home;
        FakeChildren children;
        // The configuration is made where temporary files go.
        QTemporaryDir temporaries;
        // A null array means the variable was not set at all, which differs from being set to
        // nothing. The guard below puts back whichever it was, also when a failed check returns
        // from the middle of the test.
        const QByteArray savedTemporaries = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaries.path()));
        const auto restoreTemporaries = qScopeGuard([&] {
            if (savedTemporaries.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTemporaries);
        });
        // An empty text marks the row in which the program can't be started. Without the execute
        // bit the start itself fails, so no child will note a file name and the wait for it is
        // skipped.
        if (behaviour.isEmpty())
            QFile::setPermissions(
                children.path() + "/ss-local", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        children.setBehaviour("echo \"$2\" > \"$dir/name\"; " + behaviour);
        QString name;
        {
            TunnelRun run("ss", children);
            run.ask();
            if (!behaviour.isEmpty()) {
                QTRY_VERIFY(!children.read("name").isEmpty());
                name = QString::fromUtf8(children.read("name").trimmed());
                // Makes sure the file really lies in the watched directory. Otherwise finding that
                // directory empty at the end would prove nothing.
                QVERIFY(name.startsWith(temporaries.path() + '/'));
            }
            if (error.isEmpty())
                QTRY_VERIFY(!run.childRunning() || QFile::exists(name));
            else
                QTRY_COMPARE(errorTexts(run.frontend), QStringList(error));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // By now the run and its handler are gone, in one row while the child was still sleeping.
        // However the child fared, the directory must hold nothing.
        QCOMPARE(QDir(temporaries.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
    }

    // The kernel ends a child whose starter was killed.
    void childEndsWithItsStarter()
    {
        QProcess starter;
        starter.start(QCoreApplication::applicationDirPath() + "/tunnel_child_starter",
            { "/bin/sleep", "600" });
        QVERIFY(starter.waitForReadyRead(kelvoran::test::scaled(10000)));
        const qint64 child = starter.readLine().trimmed().toLongLong();
        QVERIFY(child > 0);
        // Shows that the child lives before its starter is killed, so that its absence afterwards
        // has a cause. SIGKILL can't be caught, so the starter has no chance to end the child
        // itself.
        QVERIFY(isAlive(child));
        ::kill(pid_t(starter.processId()), SIGKILL);
        QVERIFY(starter.waitForFinished(kelvoran::test::scaled(10000)));
        QTRY_VERIFY(!isAlive(child));
    }
};

// The class with Q_OBJECT stands in a source file and not in a header, so the generated moc code
// has to be included after it, where the class is complete.
KELVORAN_TEST_MAIN(TestTunnelHandlers)
#include "tst_tunnelhandlers.moc"
