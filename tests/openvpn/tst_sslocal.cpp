/*
 * Tests ss-local from its configuration reader up to a running program. The reader is fed the text
 * that ShadowSocksHandler::configuration() produces, so writer and reader are held to one format,
 * and then a table of broken variants. The program is started with bad arguments or files to check
 * its exit codes and messages. Last, a SOCKS5 client in the test talks through ss-local and
 * ss-server to an echo server that runs in the test's own thread, which is why the waits there
 * have to keep the event loop running.
 */
#include "PeerProcess.h"
#include "TestMain.h"

#include "SsLocalConfiguration.h"
#include "openvpn/ShadowSocksHandler.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

namespace {

const QString program = QStringLiteral(KELVORAN_SS_LOCAL_PROGRAM);

// The system chooses the port, and the listener closes on return so that the program under test
// can bind it.
int freeLocalPort()
{
    QTcpServer tcp;
    tcp.listen(QHostAddress::LocalHost);
    return tcp.serverPort();
}

// The library prints its listening line just before it binds.
bool connectWithin(QTcpSocket &socket, quint16 port)
{
    // The overall limit allows for the gap between the printed line and the bind: an attempt that
    // is refused in that gap is simply repeated.
    QDeadlineTimer deadline(kelvoran::test::scaled(10000));
    while (!deadline.hasExpired()) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(kelvoran::test::scaled(200)))
            return true;
        // Puts the socket back into the unconnected state, which connectToHost needs for the next
        // attempt.
        socket.abort();
        QTest::qWait(kelvoran::test::scaled(50));
    }
    return false;
}

} // namespace

// ss-local, our own on Debian's ShadowSocks library: its configuration
// reader against what the handler writes, its refusals, and the program
// carrying a connection through the stock ss-server on the loopback.
class TestSsLocal : public QObject {
    Q_OBJECT

private slots:
    void readsTheHandlersConfiguration()
    {
        // read() reports success with an empty text and otherwise returns the reason for the
        // refusal.
        SsLocalConfiguration configuration;
        QCOMPARE(configuration.read(ShadowSocksHandler::configuration(
                     1080, "aes-256-gcm", "s3cret", QHostAddress("203.0.113.5"), 8388, 600)),
            QString());
        QCOMPARE(configuration.server, "203.0.113.5");
        QCOMPARE(configuration.serverPort, 8388);
        // The local address and fast_open are not among the arguments above, so these two checks
        // pin values that the caller does not choose.
        QCOMPARE(configuration.localAddress, "127.0.0.1");
        QCOMPARE(configuration.localPort, 1080);
        QCOMPARE(configuration.method, "aes-256-gcm");
        QCOMPARE(configuration.password, "s3cret");
        QCOMPARE(configuration.timeout, 600);
        QCOMPARE(configuration.fastOpen, false);
    }

    void refusesBadConfiguration_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");

        const QByteArray good = R"("server":"192.0.2.1","server_port":8388,"local_port":1080,)"
                                R"("method":"aes-256-gcm","password":"p")";
        // Adds one member to an otherwise valid object, so that member alone causes the refusal.
        // Where it repeats a name from the base, such as the password, the row relies on the later
        // value replacing the earlier one.
        auto with = [&](const QByteArray &member) { return "{" + good + "," + member + "}"; };
        QTest::newRow("not JSON") << QByteArray("{\"server\":") << "not JSON";
        QTest::newRow("an array") << QByteArray("[1]") << "not a JSON object";
        QTest::newRow("no server") << QByteArray(R"({"server_port":8388,"local_port":1080,)"
                                                 R"("method":"m","password":"p"})")
                                   << "\"server\" must be a text";
        QTest::newRow("empty password") << with(R"("password":"")") << "\"password\" must be";
        QTest::newRow("method a number") << with(R"("method":5)") << "\"method\" must be";
        QTest::newRow("port 0") << with(R"("server_port":0)") << "\"server_port\" must be";
        QTest::newRow("port 65536") << with(R"("local_port":65536)") << "\"local_port\" must be";
        // The fraction has to be refused and not cut down to 1080, just as the quoted number in
        // the next row must not be converted.
        QTest::newRow("port a fraction") << with(R"("local_port":1080.5)") << "\"local_port\"";
        QTest::newRow("port a text") << with(R"("server_port":"8388")") << "\"server_port\"";
        QTest::newRow("timeout 0") << with(R"("timeout":0)") << "\"timeout\" must be";
        QTest::newRow("fast_open a text") << with(R"("fast_open":"yes")") << "\"fast_open\"";
        QTest::newRow("local address empty")
            << with(R"("local_address":"")") << "\"local_address\"";
    }

    void refusesBadConfiguration()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        SsLocalConfiguration configuration;
        const QString refusal = configuration.read(json);
        // The rows give only the start of the reason. None of them is empty, so an accepted
        // configuration, which returns an empty text, fails here.
        QVERIFY2(refusal.startsWith(reason), qPrintable(refusal));
    }

    // The program refuses before it binds anything.
    void programRefuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("no arguments") << QStringList() << QByteArray() << 64 << "usage:";
        // FILE stands for the path of the temporary file, which is known only once the test runs.
        // The file can be read here, so the refusal comes from the option.
        QTest::newRow("another option")
            << QStringList { "-s", "FILE" } << QByteArray("{}") << 64 << "usage:";
        QTest::newRow("no file") << QStringList { "-c", "/nonexistent/ss.json" } << QByteArray()
                                 << 66 << "cannot read /nonexistent/ss.json";
        QTest::newRow("bad file") << QStringList { "-c", "FILE" } << QByteArray("{}") << 64
                                  << "\"server\" must be";
    }

    void programRefuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(content);
        // Closing writes the buffered content out, so the other process can read it. The file
        // itself stays until the object is destroyed.
        file.close();
        arguments.replaceInStrings("FILE", file.fileName());
        QProcess process;
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(10000)));
        QCOMPARE(process.exitCode(), exitCode);
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // A SOCKS5 connection through ss-local and the stock ss-server to an
    // echo server; without the server nothing is carried, so the echo did
    // not take another way.
    void carriesThroughServer_data()
    {
        QTest::addColumn<bool>("serverRuns");

        QTest::newRow("the server runs") << true;
        QTest::newRow("no server") << false;
    }

    void carriesThroughServer()
    {
        QFETCH(bool, serverRuns);
        const QString password = QStringLiteral("lab-secret");

        QTcpServer echo;
        QVERIFY(echo.listen(QHostAddress::LocalHost));
        // The second connection belongs to the peer socket and so ends with it. Whatever arrives
        // is sent back as it is, in whatever pieces it comes.
        connect(&echo, &QTcpServer::newConnection, &echo, [&echo] {
            QTcpSocket *peer = echo.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll()); });
        });

        // Chosen in both rows. Without the server nothing is started on this port, and ss-local is
        // left with a server it cannot reach.
        const int serverPort = freeLocalPort();
        kelvoran::test::PeerProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        if (serverRuns) {
            server.start("/usr/bin/ss-server",
                { "-s", "127.0.0.1", "-p", QString::number(serverPort), "-k", password, "-m",
                    "aes-256-gcm" });
            QVERIFY2(server.waitForOutput("listening at"), server.output().constData());
        }

        const int localPort = freeLocalPort();
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(ShadowSocksHandler::configuration(
            localPort, "aes-256-gcm", password, QHostAddress::LocalHost, serverPort, 60));
        file.close();
        kelvoran::test::PeerProcess local;
        // With both channels merged, the wait for the listening line and the search for the
        // password cover standard output and standard error alike.
        local.setProcessChannelMode(QProcess::MergedChannels);
        local.start(program, { "-c", file.fileName() });
        // The line the ShadowSocks handler waits for.
        QVERIFY2(local.waitForOutput("listening at 127.0.0.1:" + QByteArray::number(localPort)),
            local.output().constData());
        QVERIFY(!local.output().contains(password.toUtf8()));

        // The echo server answers from this thread's event loop: every wait
        // below runs it.
        QTcpSocket socks;
        QVERIFY2(connectWithin(socks, quint16(localPort)), qPrintable(socks.errorString()));
        QByteArray reply;
        // The SOCKS5 greeting: version 5, then one offered method, 00, which means no
        // authentication. The answer 05 00 accepts it.
        socks.write(QByteArray::fromHex("050100"));
        QTRY_VERIFY((reply += socks.readAll()).size() >= 2);
        QCOMPARE(reply, QByteArray::fromHex("0500"));
        QByteArray request = QByteArray::fromHex("050100017f000001");
        // The port follows the IPv4 address with its high byte first: 8388, for example, is 20 c4.
        request.append(char(echo.serverPort() >> 8)).append(char(echo.serverPort() & 0xff));
        socks.write(request);
        reply.clear();
        // ss-local answers at once and drops the connection when the
        // server cannot be reached.
        QTRY_VERIFY((reply += socks.readAll()).size() >= 10);
        // Success is expected in both rows, so this reply says nothing about whether the server
        // was reached; only the echo below does.
        QCOMPARE(reply.left(2), QByteArray::fromHex("0500"));
        const QByteArray payload = "through the ShadowSocks server";
        socks.write(payload);
        // The reply to an IPv4 request is 10 bytes long: four of header, four of address and two
        // of port. Anything read beyond that is already payload and must not be lost.
        QByteArray echoed = reply.mid(10);
        // The wait also ends when the connection drops, so the row without a server need not run
        // into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT((echoed += socks.readAll()).size() >= payload.size()
                || socks.state() != QAbstractSocket::ConnectedState,
            10000);
        // One check for both rows: the payload has to come back whole with the server and must not
        // come back without it.
        QCOMPARE(echoed == payload, serverRuns);

        // The handler ends it with SIGTERM.
        local.terminate();
        QVERIFY(local.waitForFinished(kelvoran::test::scaled(10000)));
        // A process killed by the signal would count as a crash, so ss-local has to handle SIGTERM
        // and leave by itself with code 0.
        QCOMPARE(local.exitStatus(), QProcess::NormalExit);
        QCOMPARE(local.exitCode(), 0);
        if (serverRuns) {
            server.terminate();
            QVERIFY(server.waitForFinished(kelvoran::test::scaled(10000)));
        }
    }
};

KELVORAN_TEST_MAIN(TestSsLocal)
#include "tst_sslocal.moc"
