/*
 * Checks how a program makes sure that one instance runs per user: the line protocol on a local
 * socket, the negotiation between starts, and the private directory that holds the socket. Some
 * tests drive ClientServerNegotiator inside the test process, with ForeignConnection as the
 * stranger; others start whole child processes through Instance and read their output and logs.
 * The two kinds meet at one socket path, which works because the same two roots are set in this
 * process and handed to the children. Within a test, serverNegotiation() comes before
 * clientNegotiation(), and cleanup() then puts back the roots and removes the socket, so one test
 * does not find another's server. The directory tests build their own trees and call
 * PrivateRuntimeDirectory directly.
 */
#include "EnvironmentOverride.h"
#include "LogCapture.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestTime.h"

#include "base/RunnableException.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "singleinstance/ClientServerNegotiator.h"
#include "singleinstance/ProtocolLineBuffer.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using kelvoran::test::EnvironmentOverride;
using kelvoran::test::LogCapture;

namespace {

// The roots of this test's socket directories, apart from the machine's.
QString userRuntimeRoot()
{
    // HOME is read at each call rather than kept, so the path follows the environment in force at
    // that moment.
    return qEnvironmentVariable("HOME") + "/run-user";
}

QString temporaryRoot()
{
    return qEnvironmentVariable("HOME") + "/tmp";
}

// The path the tests expect the server to listen on, one directory per effective user. With
// HOME=/h and user id 1000 it is /h/run-user/1000/Kelvoran-Service.
QString serverPath()
{
    return userRuntimeRoot() + '/' + QString::number(::geteuid()) + "/Kelvoran-Service";
}

// A connection that is not the instance's own client, e.g. a second start.
class ForeignConnection {
public:
    ForeignConnection()
    {
        // The handler is attached before connecting, so the greeting cannot arrive unseen. One
        // read may complete no line or several, so the buffer is emptied in a loop and the
        // finished lines are kept in order. It runs from the event loop, which is why the tests
        // wait on lines with QTRY macros.
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] {
            buffer.append(socket.readAll());
            QString line;
            while (buffer.takeLine(&line))
                lines.append(line);
        });
        socket.connectToServer(serverPath());
    }

    QLocalSocket socket;
    // The same parser that framing() checks on its own, used here to cut the server's answers into
    // lines.
    ProtocolLineBuffer buffer;
    QStringList lines;
};

// One run of the test program that checks like the default run mode.
class Instance {
public:
    // The child gets this test's two roots, joined by a colon with the runtime root first, so it
    // looks for the socket where serverPath() points. Extra arguments follow the roots. The
    // environment has to be set before start(), since a running process no longer takes it over.
    explicit Instance(const QStringList &arguments = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(INSTANCE_CHECK,
            QStringList { "--roots", userRuntimeRoot() + ':' + temporaryRoot() } + arguments);
        m_process.waitForStarted(kelvoran::test::scaled(30000));
    }
    ~Instance()
    {
        // The state check matters beyond saving work: once the process has ended, processId() is
        // 0, and kill() with 0 would signal the test's own process group. A test may also have
        // left the child stopped, hence SIGCONT first. Waiting afterwards reaps the child before
        // the QProcess member is destroyed.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(kelvoran::test::scaled(30000));
        }
    }

    QProcess &process() { return m_process; }
    // Reading empties the process's buffer, so the text is added to what came before. Each call
    // returns the whole output so far, which lets a polling QTRY macro or a second check find text
    // that an earlier call already took.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    // Call this only while the child runs: without a process the id is 0, and the signal would go
    // to the test's own process group.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

private:
    QProcess m_process;
    QString m_output;
    QString m_log;
};

// The descriptor of this process's socket connected to the server's name:
// its own client's end of the connection.
int ownClientDescriptor()
{
    // Walks the process's open descriptors and asks each for its peer's name. Only the connecting
    // end sees the server's path there: the ends the server accepted have an unnamed client as
    // peer, and the listening socket has no peer, so getpeername() fails on it. The names must be
    // compared as native bytes, as sun_path holds them.
    const QByteArray wanted = QFile::encodeName(serverPath());
    DIR *descriptors = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent *entry = ::readdir(descriptors)) {
        const int fd = QByteArray(entry->d_name).toInt();
        sockaddr_un address {};
        socklen_t length = sizeof address;
        // The bound of 2 skips the standard streams and also the entries "." and "..", which
        // toInt() turns into 0.
        if (fd > 2 && ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0
            && address.sun_family == AF_UNIX && wanted == address.sun_path)
            found = fd;
    }
    ::closedir(descriptors);
    // Stays -1 when no descriptor matched, so a caller should check the result before using it.
    return found;
}

// The permission bits of the path itself, or -1 if it cannot be examined. lstat() does not follow
// a link, so a link's target cannot pass for the entry that is checked.
int mode(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                      : -1;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. initTestCase() runs once before them all, cleanup() after each
// row.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString runtime = userRuntimeRoot() + '/' + QString::number(::geteuid());
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(temporaryRoot()));
        // Qt writes permissions as hexadecimal digits for owner, user, group and others, so 0x7700
        // is mode 0700. The directory must be closed to others, or it would not be accepted as the
        // socket's place; see the "open" row of socketDirectoryIsPrivateToTheUser_data().
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::Permissions(0x7700)));
        PrivateRuntimeDirectory::setRoots(userRuntimeRoot(), temporaryRoot());
    }

    void cleanup()
    {
        // Some tests point the roots at a temporary directory that is gone by now, so the usual
        // ones are set again before the next test.
        PrivateRuntimeDirectory::setRoots(userRuntimeRoot(), temporaryRoot());
        // Objects handed to deleteLater() wait for an event loop. Sending these events here makes
        // them go now instead of during a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A socket file left behind would look like a previous server to the next test. This
        // removes files only; a test that puts a directory at this path has to remove it itself.
        QFile::remove(serverPath());
    }

    void framing_data()
    {
        // Each row gives the chunks as they come off the socket and the lines that must result, so
        // a row can place the chunk border anywhere.
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QList<QByteArray> { ">BYE\n" } << QStringList { ">BYE" };
        QTest::newRow("split across reads") << QList<QByteArray> { ">FIRST_", "INSTANCE", "\n" }
                                            << QStringList { ">FIRST_INSTANCE" };
        QTest::newRow("two lines in one read")
            << QList<QByteArray> { ">HELLO FROM SERVER\n>FIRST_INSTANCE\n" }
            << QStringList { ">HELLO FROM SERVER", ">FIRST_INSTANCE" };
        QTest::newRow("second line completed by the next read")
            << QList<QByteArray> { ">HELLO FROM SERVER\n>SHUT", "DOWN_MULTIPLE_INSTANCES\n" }
            << QStringList { ">HELLO FROM SERVER", ">SHUTDOWN_MULTIPLE_INSTANCES" };
        QTest::newRow("CR LF") << QList<QByteArray> { ">BYE\r\n" } << QStringList { ">BYE" };
        QTest::newRow("blanks around the text")
            << QList<QByteArray> { " \t>BYE  \n" } << QStringList { ">BYE" };
        // The length is given because the text holds a NUL, at which the constructor would
        // otherwise stop: 4 bytes of ">BYE", the NUL, 15 bytes of ">FIRST_INSTANCE" and the line
        // feed make 21. What follows the NUL is dropped up to the line feed and must not turn into
        // a line of its own.
        QTest::newRow("NUL ends the text")
            << QList<QByteArray> { QByteArray(">BYE\0>FIRST_INSTANCE\n", 21) }
            << QStringList { ">BYE" };
        // The second text has no line feed yet, so it must stay in the buffer and not be handed
        // out as a line.
        QTest::newRow("unfinished line waits")
            << QList<QByteArray> { ">BYE\n>HELLO FROM" } << QStringList { ">BYE" };
        // The character is the two bytes C3 BC, and the border falls between them. Decoding each
        // chunk on its own would spoil both halves, so bytes have to be joined before they become
        // text.
        QTest::newRow("UTF-8 character split across reads")
            << QList<QByteArray> { ">HELLO FROM CLIENT \xc3", "\xbc\n" }
            << QStringList { QString::fromUtf8(">HELLO FROM CLIENT ü") };
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, lines);
        ProtocolLineBuffer buffer;
        QStringList received;
        for (const QByteArray &read : reads) {
            // Lines are taken after each chunk and not once at the end, as a socket handler would
            // do it. This also shows that asking too early loses nothing of an unfinished line.
            buffer.append(read);
            QString line;
            while (buffer.takeLine(&line))
                received.append(line);
        }
        QCOMPARE(received, lines);
    }

    void sendingCutsAtNul_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain") << ">GET_VISIBILITY" << QByteArray(">GET_VISIBILITY\n");
        // Again the length is explicit, 4 + 1 + 4 = 9 characters, so that the NUL and the tail
        // reach encode(). The sent bytes end at the NUL and still get their line feed.
        QTest::newRow("NUL") << QString::fromLatin1(">BYE\0tail", 9) << QByteArray(">BYE\n");
        QTest::newRow("UTF-8") << QString::fromUtf8("ü") << QByteArray("\xc3\xbc\n");
    }

    void sendingCutsAtNul()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ProtocolLineBuffer::encode(text), bytes);
    }

    void firstInstanceIsAnsweredByItsOwnServer()
    {
        LogCapture log;
        ClientServerNegotiator negotiator;
        // The server has to listen before the client connects, since the client here talks to the
        // server in the same object. Being told FIRST_INSTANCE shows that the server recognised
        // its own client.
        QVERIFY(negotiator.serverNegotiation());
        QVERIFY(QFileInfo(serverPath()).exists());
        QVERIFY(negotiator.clientNegotiation());
        QVERIFY(log.lines().contains("Message from server: >HELLO FROM SERVER"));
        QVERIFY(log.lines().contains("Message from server: >FIRST_INSTANCE"));
    }

    void earlyConnectionsDoNotTakeTheOwnClientsPlace_data()
    {
        // The chunks the foreign side writes; an empty list means that it disconnects without
        // saying anything. The second column tells whether that happens before or after the
        // instance's own client connects.
        QTest::addColumn<QList<QByteArray>>("says");
        QTest::addColumn<bool>("beforeTheOwnClient");
        QTest::newRow("probe that leaves before the own client connects")
            << QList<QByteArray> {} << true;
        QTest::newRow("probe that leaves afterwards") << QList<QByteArray> {} << false;
        QTest::newRow("client naming another identity before the own client")
            << QList<QByteArray> { ">HELLO FROM CLIENT 0123456789abcdef\n" } << true;
        // The greeting is cut in the middle of a word and ends in CR LF, so the server can only
        // judge the identity once the whole line is there.
        QTest::newRow("client naming another identity, split, CR LF")
            << QList<QByteArray> { ">HELLO FROM CL", "IENT 0123456789abcdef\r\n" } << false;
        QTest::newRow("client naming no identity")
            << QList<QByteArray> { ">HELLO FROM CLIENT\n" } << false;
    }

    void earlyConnectionsDoNotTakeTheOwnClientsPlace()
    {
        QFETCH(QList<QByteArray>, says);
        QFETCH(bool, beforeTheOwnClient);
        LogCapture log;
        ClientServerNegotiator negotiator;
        QVERIFY(negotiator.serverNegotiation());
        // A second start's connection is accepted while this instance still starts.
        ForeignConnection foreign;
        // Waiting runs the event loop, in which the server accepts the connection. The greeting
        // proves that the foreign connection came first, ahead of the own client.
        QTRY_COMPARE(foreign.lines, QStringList { ">HELLO FROM SERVER" });
        // The foreign side speaks its lines, or leaves without a word, and is refused.
        const auto speakAndBeRefused = [&] {
            // Each part is flushed by itself so that the parts are passed on as separate writes.
            for (const QByteArray &part : says) {
                foreign.socket.write(part);
                foreign.socket.flush();
            }
            if (says.isEmpty())
                foreign.socket.disconnectFromServer();
            QTRY_VERIFY(log.lines().contains("ConnectionAccepted: multiple instances detected"));
            // A side that has left cannot receive a refusal, so the server's log is all there is
            // to check for it.
            if (says.isEmpty())
                return;
            // The server closes the connection after its last line, so once the socket is
            // unconnected the answer is complete and can be compared as a whole.
            QTRY_COMPARE(foreign.socket.state(), QLocalSocket::UnconnectedState);
            QCOMPARE(foreign.lines,
                (QStringList { ">HELLO FROM SERVER", ">SHUTDOWN_MULTIPLE_INSTANCES", ">BYE" }));
        };
        if (beforeTheOwnClient) {
            speakAndBeRefused();
            // A failing check inside the lambda returns from the lambda only. Without this test
            // the function would go on with a state that is already wrong.
            if (QTest::currentTestFailed())
                return;
        }

        QVERIFY(negotiator.clientNegotiation());
        QVERIFY(log.lines().contains("Message from server: >FIRST_INSTANCE"));
        // The refusal was already checked above for these rows, and the lambda must not run twice
        // on the same closed connection.
        if (beforeTheOwnClient)
            return;

        speakAndBeRefused();
        if (QTest::currentTestFailed())
            return;
        // The server turns to the instance's own client after refusing another start. This can
        // only be seen when the own client is already connected, so only the later rows reach it.
        QTRY_VERIFY(log.lines().contains("Message from server: >GET_VISIBILITY"));
    }

    void floodingConnectionCostsNoMoreThanAShortOne()
    {
        LogCapture log;
        ClientServerNegotiator negotiator;
        QVERIFY(negotiator.serverNegotiation());
        // Bytes past the bound are read no more: a burst of 4 MiB of line
        // feeds is dropped, in about the time 4 KiB of them take to handle.
        qint64 elapsed[2] = {};
        // The greeting adds 25 bytes, so the short burst is 4121 bytes and stays under the bound
        // of 8192, while the long one is far above it.
        const int sizes[2] = { 4 * 1024, 4 * 1024 * 1024 };
        for (int i = 0; i < 2; ++i) {
            ForeignConnection foreign;
            // The clock starts only after the greeting has arrived, so connecting is not part of
            // the time measured.
            QTRY_COMPARE(foreign.lines, QStringList { ">HELLO FROM SERVER" });
            QElapsedTimer clock;
            clock.start();
            foreign.socket.write(QByteArray(sizes[i], '\n') + ">HELLO FROM CLIENT other\n");
            foreign.socket.flush();
            QTRY_VERIFY_WITH_TIMEOUT(
                foreign.socket.state() == QLocalSocket::UnconnectedState, 60000);
            elapsed[i] = clock.elapsed();
        }
        // The long burst holds 1024 times as many line feeds but may take 20 times as long at
        // most. The short time counts as at least 50 ms, so that a very quick first run does not
        // make the limit too tight: 3 ms still allows 20 * 50 = 1000 ms, and 200 ms allows 4000
        // ms.
        QVERIFY2(elapsed[1] <= 20 * qMax<qint64>(elapsed[0], 50),
            qPrintable(QString("%1 ms against %2 ms").arg(elapsed[1]).arg(elapsed[0])));
        QVERIFY(log.lines(QtWarningMsg)
                    .contains("Dropping a connection that sent more than 8192 bytes at once"));
        // After both connections the server must still accept its own client as the first
        // instance.
        QVERIFY(negotiator.clientNegotiation());
        QVERIFY(log.lines().contains("Message from server: >FIRST_INSTANCE"));
    }

    void laterConnectionIsRefusedAtOnce()
    {
        LogCapture log;
        ClientServerNegotiator negotiator;
        QVERIFY(negotiator.serverNegotiation());
        QVERIFY(negotiator.clientNegotiation());
        // Watches from here on, so only what the later connection causes is counted.
        QSignalSpy exit(&negotiator, &ClientServerNegotiator::exitApplication);

        ForeignConnection foreign;
        // The foreign side sends nothing at all. With the own client already in place the server
        // need not wait for an identity and closes by itself.
        QTRY_COMPARE(foreign.socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(foreign.lines,
            (QStringList { ">HELLO FROM SERVER", ">SHUTDOWN_MULTIPLE_INSTANCES", ">BYE" }));
        QTRY_VERIFY(log.lines().contains("Message from server: >GET_VISIBILITY"));
        // Refusing another start must not end the instance that is already running.
        QCOMPARE(exit.count(), 0);
    }

    void secondStartEndsQuietlyAndTheFirstComesForward_data()
    {
        // What a start inherits of the session depends on how sudo was told
        // to treat the environment; the socket must not.
        QTest::addColumn<bool>("firstHasSession");
        // The two columns say whether each start has XDG_RUNTIME_DIR and TMPDIR set. In the mixed
        // rows a socket path taken from these variables would differ, and the starts would miss
        // each other.
        QTest::addColumn<bool>("secondHasSession");
        QTest::newRow("same environment") << true << true;
        QTest::newRow("second without the session's variables") << true << false;
        QTest::newRow("first without the session's variables") << false << true;
    }

    void secondStartEndsQuietlyAndTheFirstComesForward()
    {
        QFETCH(bool, firstHasSession);
        QFETCH(bool, secondHasSession);
        // Declared before both instances, so it is destroyed after them and stays there as long as
        // they run.
        QTemporaryDir session;
        const auto environment = [&session](bool hasSession) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Both variables are removed first, so that a start without a session does not inherit
            // them from whoever runs the tests.
            environment.remove("XDG_RUNTIME_DIR");
            environment.remove("TMPDIR");
            if (hasSession) {
                environment.insert("XDG_RUNTIME_DIR", session.path());
                environment.insert("TMPDIR", session.path());
            }
            return environment;
        };
        Instance first({}, environment(firstHasSession));
        // This text shows that the first start has passed its check. Starting the second one
        // earlier would leave open which of them becomes the first.
        QTRY_VERIFY_WITH_TIMEOUT(first.output().contains("GUI starts"), 15000);

        Instance second({}, environment(secondHasSession));
        QVERIFY(second.process().waitForFinished(kelvoran::test::scaled(15000)));
        // A second start is no error: it ends normally with 0, shows no window and leaves a line
        // in its log.
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.output().contains("GUI starts"));
        QVERIFY2(second.log().contains("I] Another instance was found."), qPrintable(second.log()));

        // The other half of the exchange, seen from the first instance: it notices the connection,
        // gets the request to show itself and keeps running.
        QTRY_VERIFY(first.log().contains("ConnectionAccepted: multiple instances detected"));
        QTRY_VERIFY(first.log().contains("Message from server: >GET_VISIBILITY"));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void staleSocketOfAKilledInstanceIsRemoved()
    {
        {
            Instance killed;
            QTRY_VERIFY_WITH_TIMEOUT(killed.output().contains("GUI starts"), 15000);
            // SIGKILL gives the process no chance to remove its socket file, which is the state
            // this test needs.
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished(kelvoran::test::scaled(30000)));
        }
        // Makes sure that a file was really left behind; otherwise the rest would pass without
        // testing anything.
        QVERIFY(QFileInfo(serverPath()).exists());

        LogCapture log;
        ClientServerNegotiator negotiator;
        QVERIFY(negotiator.serverNegotiation());
        QVERIFY(log.lines().contains("Clean up previous server is needed"));
        QVERIFY(negotiator.clientNegotiation());
    }

    void losingTheOwnConnectionEndsTheEventLoopWithZero()
    {
        ClientServerNegotiator negotiator;
        QVERIFY(negotiator.serverNegotiation());
        QVERIFY(negotiator.clientNegotiation());
        // Set up after both negotiations, so that the count covers only the loss of the
        // connection.
        QSignalSpy exit(&negotiator, &ClientServerNegotiator::exitApplication);
        const int descriptor = ownClientDescriptor();
        QVERIFY(descriptor > 2);

        QEventLoop loop;
        // A delay of 0 runs the shutdown once the loop is turning. Shutting down both directions
        // breaks the connection from outside, without the negotiator having asked for it.
        QTimer::singleShot(0, [descriptor] { ::shutdown(descriptor, SHUT_RDWR); });
        // Ends the loop with 99 if nothing else does, so a missing reaction shows up as a wrong
        // code and not as a hang. The loop as context drops the timer once the loop is gone.
        QTimer::singleShot(kelvoran::test::scaled(10000), &loop, [&loop] { loop.exit(99); });
        QCOMPARE(loop.exec(), 0);
        QTRY_COMPARE(exit.count(), 1);
    }

    void stoppedFirstInstanceMakesTheSecondWaitAndFail()
    {
        Instance first;
        QTRY_VERIFY_WITH_TIMEOUT(first.output().contains("GUI starts"), 15000);
        // A stopped process keeps its listening socket, so connections can still queue up in the
        // kernel, but no one answers them.
        first.signal(SIGSTOP);

        QElapsedTimer clock;
        clock.start();
        Instance second({ "--attempt-ms", "300" });
        QVERIFY(second.process().waitForFinished(kelvoran::test::scaled(15000)));
        // Four attempts of 300 ms each make at least 1200 ms. A shorter run would mean that the
        // second start gave up before its last attempt was over.
        QVERIFY(clock.elapsed() >= 4 * 300);
        // Unlike a start that was refused by a living instance and ends with 0, this one could not
        // find out whether it is alone, so it reports failure.
        QCOMPARE(second.process().exitCode(), 1);
        QVERIFY(!second.output().contains("GUI starts"));
        const QString log = second.log();
        QCOMPARE(log.count("Timeout - Repeating check"), 4);
        QVERIFY2(log.contains("W] Unable to start the local server: "), qPrintable(log));
        QVERIFY(log.contains("Error: server negotiation failed."));

        // Once continued, the first instance handles the connections that queued up meanwhile and
        // must survive them.
        first.signal(SIGCONT);
        QTRY_VERIFY(first.log().contains("ConnectionAccepted: multiple instances detected"));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void failingToListenIsNoSecondInstance_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("name taken by a directory") << "directory";
        QTest::newRow("no private directory for the socket") << "no directory";
    }

    void failingToListenIsNoSecondInstance()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir base;
        EnvironmentOverride environment;
        if (obstacle == "directory") {
            // A socket cannot be bound to a name that a directory already holds.
            QVERIFY(QDir().mkpath(serverPath()));
        } else {
            // No runtime directory, and no place for the record.
            PrivateRuntimeDirectory::setRoots(base.path() + "/run-user", base.path() + "/tmp");
            // The temporary root exists, so what stands in the way is the record: the
            // configuration path set below is a plain file, and no directory can be made
            // underneath a file.
            QVERIFY(QDir().mkpath(base.path() + "/tmp"));
            QFile file(base.path() + "/file");
            QVERIFY(file.open(QIODevice::WriteOnly));
            environment.set("XDG_CONFIG_HOME", file.fileName());
        }
        ClientServerNegotiator negotiator;
        // The failure has to come as an exception, so that it cannot be mistaken for the ordinary
        // answer that another instance runs.
        QVERIFY_EXCEPTION_THROWN(negotiator.serverNegotiation(), RunnableException);
        // cleanup() removes only a file at this path, so the directory of the first row has to go
        // here.
        QDir(serverPath()).removeRecursively();
    }

    void socketDirectoryIsPrivateToTheUser_data()
    {
        // The columns are keywords that the test turns into a layout: the state of the runtime
        // directory, what the record and its directory look like, and where the result must lie.
        // "made" stands for a new directory, "recorded" for the earlier one and "none" for no
        // directory at all.
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the user's runtime directory") << "private"
                                                      << "none"
                                                      << "runtime";
        QTest::newRow("no runtime directory") << "absent"
                                              << "none"
                                              << "made";
        QTest::newRow("runtime directory writable by others") << "open"
                                                              << "none"
                                                              << "made";
        QTest::newRow("runtime directory of another user") << "foreign"
                                                           << "none"
                                                           << "made";
        QTest::newRow("recorded directory found again") << "absent"
                                                        << "own"
                                                        << "recorded";
        QTest::newRow("recorded directory left open is closed") << "absent"
                                                                << "open"
                                                                << "recorded";
        QTest::newRow("recorded directory gone") << "absent"
                                                 << "gone"
                                                 << "made";
        QTest::newRow("recorded name is a link") << "absent"
                                                 << "link"
                                                 << "made";
        QTest::newRow("recorded name taken by another user") << "absent"
                                                             << "foreign"
                                                             << "made";
        QTest::newRow("record names a directory elsewhere") << "absent"
                                                            << "elsewhere"
                                                            << "made";
        QTest::newRow("record holds no name") << "absent"
                                              << "garbage"
                                              << "made";
        // The user's to replace: a FIFO that no one writes would hold the
        // reader in its open.
        QTest::newRow("record is a FIFO") << "absent"
                                          << "fifo"
                                          << "made";
        // The name earlier versions used, made first by another user.
        QTest::newRow("fixed name taken by another user") << "absent"
                                                          << "squat"
                                                          << "made";
        QTest::newRow("record's directory open to other users") << "absent"
                                                                << "open record directory"
                                                                << "none";
    }

    void socketDirectoryIsPrivateToTheUser()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, recorded);
        QFETCH(QString, expected);
        if ((runtime == "foreign" || recorded == "foreign" || recorded == "squat")
            && ::geteuid() != 0)
            QSKIP("giving a directory to another user needs root");
        QTemporaryDir base;
        const QString uid = QString::number(::geteuid());
        const QString runtimePath = base.path() + "/run-user/" + uid;
        const QString temporary = base.path() + "/tmp";
        // The name follows the pattern of a made directory, six letters or digits after the dash.
        // What leads to its refusal is therefore the state a row gives it, not its name.
        const QString earlier = temporary + "/Kelvoran-abc123";
        const QByteArray runtimeNative = QFile::encodeName(runtimePath);
        const QByteArray earlierNative = QFile::encodeName(earlier);
        QVERIFY(QDir().mkpath(temporary) && QDir().mkpath(base.path() + "/run-user"));
        if (runtime != "absent")
            QVERIFY(::mkdir(runtimeNative.constData(), 0700) == 0);
        // The mode is set in a second step because mkdir() applies the umask, which would usually
        // take the write bits for others away again.
        if (runtime == "open")
            ::chmod(runtimeNative.constData(), 0777);
        if (runtime == "foreign")
            QVERIFY(::chown(runtimeNative.constData(), 65534, 65534) == 0);

        // A private directory the environment names is not taken: whether it
        // is set depends on how the program was started.
        const QString session = base.path() + "/session";
        QVERIFY(::mkdir(QFile::encodeName(session).constData(), 0700) == 0);
        EnvironmentOverride environment;
        environment.set("XDG_RUNTIME_DIR", session);
        environment.set("TMPDIR", session);
        environment.set("XDG_CONFIG_HOME", base.path() + "/config");
        // Asked for only after XDG_CONFIG_HOME is set, since the record lies below it. The next
        // check keeps the test from writing into a real configuration.
        const QString record = PrivateRuntimeDirectory::recordPath();
        QVERIFY(record.startsWith(base.path() + "/config/DravimondLLC/"));
        QVERIFY(QDir().mkpath(QFileInfo(record).path()));
        const auto writeRecord = [&](const QByteArray &content) {
            QFile file(record);
            return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
        };
        // First the plain case: a record that names the earlier directory. The rows "elsewhere",
        // "garbage" and "fifo" replace it further down, and "gone" needs nothing more, because its
        // directory is simply never made.
        if (recorded != "none" && recorded != "squat" && recorded != "open record directory")
            QVERIFY(writeRecord(earlierNative + '\n'));
        if (recorded == "own" || recorded == "open" || recorded == "foreign")
            QVERIFY(::mkdir(earlierNative.constData(), recorded == "open" ? 0755 : 0700) == 0);
        if (recorded == "foreign")
            QVERIFY(::chown(earlierNative.constData(), 65534, 65534) == 0);
        // The target is a private directory of the user's own, so the link itself is the one thing
        // that can speak against it.
        if (recorded == "link")
            QVERIFY(QFile::link(session, earlier));
        // Again a directory that is private and the user's own, but outside the temporary root, so
        // only its place can rule it out.
        if (recorded == "elsewhere")
            QVERIFY(writeRecord(QFile::encodeName(session) + '\n'));
        // 5000 bytes without a line feed: neither a path below the temporary root nor a complete
        // line.
        if (recorded == "garbage")
            QVERIFY(writeRecord(QByteArray(5000, 'x')));
        if (recorded == "squat") {
            // The fixed name made from the user id, owned by someone else. No record is written in
            // this row, so the search starts without any hint.
            QVERIFY(
                ::mkdir(QFile::encodeName(temporary + "/Kelvoran-" + uid).constData(), 0755) == 0);
            QVERIFY(
                ::chown(QFile::encodeName(temporary + "/Kelvoran-" + uid).constData(), 65534, 65534)
                == 0);
        }
        // In Qt's notation 0x7777 is mode 0777. Whoever can write to this directory could exchange
        // the record, whatever the mode of the record itself.
        if (recorded == "open record directory")
            QVERIFY(
                QFile::setPermissions(QFileInfo(record).path(), QFileDevice::Permissions(0x7777)));

        if (recorded == "fifo") {
            QVERIFY(QFile::remove(record));
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        }

        PrivateRuntimeDirectory::setRoots(base.path() + "/run-user", temporary);
        // Runs in a thread of its own, so that a lookup that blocks in opening the FIFO can be
        // noticed after the time limit. The roots and the environment are set before the thread
        // starts.
        std::future<QString> found
            = std::async(std::launch::async, [] { return PrivateRuntimeDirectory::path(); });
        if (found.wait_for(std::chrono::milliseconds(kelvoran::test::scaled(10000)))
            != std::future_status::ready) {
            // A writer lets the open return, so that the thread can end.
            const int writer = ::open(QFile::encodeName(record).constData(), O_WRONLY | O_NONBLOCK);
            // The thread must have ended before the test returns: the future of std::async waits
            // in its destructor, so a thread still stuck there would hang the whole run.
            found.wait();
            ::close(writer);
            QFAIL("the record was waited on");
        }
        const QString path = found.get();
        if (expected == "runtime") {
            QCOMPARE(path, runtimePath);
        } else if (expected == "recorded") {
            QCOMPARE(path, earlier);
            // Holds for both rows that expect the earlier directory. The one made with 0755 must
            // have been closed to 0700 on the way.
            QCOMPARE(mode(earlier), 0700);
        } else if (expected == "made") {
            // A fresh name no one could have made first, closed to others,
            // recorded, and found again by the next start.
            QVERIFY2(QRegularExpression(
                         "^" + QRegularExpression::escape(temporary) + "/Kelvoran-[A-Za-z0-9]{6}$")
                         .match(path)
                         .hasMatch(),
                qPrintable(path));
            // The pattern alone is not enough: "abc123" fits it too, and so would a user id of six
            // digits such as 100000.
            QVERIFY(path != earlier && path != temporary + "/Kelvoran-" + uid);
            QCOMPARE(mode(path), 0700);
            // isDir() follows links, so a link to a directory would pass it; the second half rules
            // that out.
            QVERIFY(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink());
            QCOMPARE(QFileInfo(path).ownerId(), ::geteuid());
            // The record holds the path and one line feed, the same form in which this test writes
            // its own records.
            QCOMPARE(
                kelvoran::test::TemporaryHome::readFile(record), QFile::encodeName(path) + '\n');
            QCOMPARE(mode(record), 0600);
            // A second call stands for the next start. It has to return the recorded directory
            // instead of making another one.
            QCOMPARE(PrivateRuntimeDirectory::path(), path);
        } else {
            QVERIFY(path.isEmpty());
            // One message that names what is in the way.
            try {
                // path() reports the lack of a directory by an empty string, while require()
                // throws. The message has to name the directory to put right, and the exit code is
                // 1.
                PrivateRuntimeDirectory::require();
                QFAIL("a start without a private directory went on");
            } catch (const RunnableException &exception) {
                QVERIFY2(exception.message().contains(
                             QFileInfo(record).path() + " can be written by other users"),
                    qPrintable(exception.message()));
                QCOMPARE(exception.exitCode(), 1);
            }
        }
    }

    // Once a run has ended the clean-up takes away the directory made in the
    // shared temporary directory: only the one the record names, while it is
    // still the user's own real directory and empty. A link in its place, a
    // directory of another user's, one elsewhere and the user's runtime
    // directory stay, and so does whatever is in them.
    void madeDirectoryIsRemovedWhenEmpty_data()
    {
        // What the run left behind, as a keyword for the layout below, and whether the clean-up
        // may take it away.
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("removed");
        QTest::newRow("made directory, empty") << "empty" << true;
        QTest::newRow("made directory holding a file") << "file" << false;
        QTest::newRow("recorded name is a link to an empty directory") << "link" << false;
        QTest::newRow("recorded name taken by another user") << "foreign" << false;
        QTest::newRow("record names an empty directory elsewhere") << "elsewhere" << false;
        QTest::newRow("the user's runtime directory") << "runtime" << false;
    }

    void madeDirectoryIsRemovedWhenEmpty()
    {
        QFETCH(QString, left);
        QFETCH(bool, removed);
        if (left == "foreign" && ::geteuid() != 0)
            QSKIP("giving a directory to another user needs root");
        QTemporaryDir base;
        const QString temporary = base.path() + "/tmp";
        const QString made = temporary + "/Kelvoran-Xy12Zw";
        const QString runtime = base.path() + "/run-user/" + QString::number(::geteuid());
        // The link's target, and the directory elsewhere.
        const QString other = base.path() + "/other";
        QVERIFY(QDir().mkpath(temporary) && QDir().mkpath(base.path() + "/run-user")
            && QDir().mkpath(other));
        EnvironmentOverride environment;
        environment.set("XDG_CONFIG_HOME", base.path() + "/config");
        const QString record = PrivateRuntimeDirectory::recordPath();
        QVERIFY(QDir().mkpath(QFileInfo(record).path()));
        QFile recordFile(record);
        QVERIFY(recordFile.open(QIODevice::WriteOnly));
        // The record names the made directory in all rows except "elsewhere"; the row "runtime"
        // deletes the record again below.
        recordFile.write(QFile::encodeName(left == "elsewhere" ? other : made) + '\n');
        recordFile.close();
        // The path whose existence is checked at the end. It is the made directory unless a row
        // below points it at another one.
        QString looked = made;
        if (left == "empty" || left == "file" || left == "foreign")
            QVERIFY(::mkdir(QFile::encodeName(made).constData(), 0700) == 0);
        if (left == "file") {
            // An empty file is enough, since the directory then has an entry and no longer counts
            // as empty.
            QFile file(made + "/websocket-47301.txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (left == "foreign")
            QVERIFY(::chown(QFile::encodeName(made).constData(), 65534, 65534) == 0);
        if (left == "link")
            QVERIFY(QFile::link(other, made));
        if (left == "elsewhere")
            looked = other;
        if (left == "runtime") {
            QVERIFY(::mkdir(QFile::encodeName(runtime).constData(), 0700) == 0);
            // The usual runtime directory needs no record, so none exists in this row. The
            // directory is empty and the user's own, yet it must stay.
            QVERIFY(QFile::remove(record));
            looked = runtime;
        }

        PrivateRuntimeDirectory::setRoots(base.path() + "/run-user", temporary);
        // The name the record holds, as root keeps it for the clean-up.
        PrivateRuntimeDirectory::removeMadeDirectory(
            QFile::decodeName(kelvoran::test::TemporaryHome::readFile(record).trimmed()));
        // exists() follows links, so in the "link" row this needs both the link and its target to
        // be still there.
        QCOMPARE(QFileInfo::exists(looked), !removed);
        // Checked in all rows: this directory is empty and belongs to the user, so only its place
        // protects it, whether it is reached through the link or named by the record.
        QVERIFY(QFileInfo(other).isDir());
        if (left == "file")
            QVERIFY(QFileInfo::exists(made + "/websocket-47301.txt"));
        // The entry must still be a link, and not a directory put in its place.
        if (left == "link")
            QVERIFY(QFileInfo(made).isSymLink());
    }
};

// The class has Q_OBJECT and is defined in a source file, so the output of moc has to be included
// at the end, after the class is complete.
KELVORAN_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
