/*
 * Runs both ends of the socket protocol over real connections, once on a local socket and once on
 * loopback TCP. SocketPeer pairs a listening server with the client under test, and the tests play
 * the backend by writing raw bytes to the accepted connection. The last test turns this round: a
 * bare socket plays the frontend and the server's message sender is under test. Both directions
 * use frames of JSON ended by the byte 0x03, must cope with frames cut in two, and must drop the
 * connection at a frame they cannot take. Everything shares one thread, so the waits have to keep
 * the event loop running or check the socket themselves.
 */
#include "LogCapture.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/LocalSocketClientImpl.h"
#include "messaging/LocalSocketMessageSender.h"
#include "messaging/TcpSocketClientImpl.h"
#include "messaging/TcpSocketMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace kelvoran::test;

namespace {

BackendMessageFactory backendFactory;
FrontendMessageFactory frontendFactory;

// One whole frame: compact JSON with its keys in sorted order, as QJsonObject writes them, then
// the byte 0x03 that ends it.
const QByteArray stopFrame("{\"data\":{},\"type\":\"stop-vpn\"}\x03");

// The backend end of a socket in the test, listening on a local socket or on
// loopback TCP inside the test's own network namespace, and its client.
class SocketPeer {
public:
    explicit SocketPeer(const QString &kind)
    {
        if (kind == "local") {
            // The process id keeps test processes that run side by side from using the same name.
            const QString name
                = QStringLiteral("kelvoran-test-%1").arg(QCoreApplication::applicationPid());
            // A socket file left behind by a run that crashed would make listen() fail.
            QLocalServer::removeServer(name);
            QVERIFY(m_localServer.listen(name));
            auto local
                = std::make_unique<LocalSocketClientImpl>(frontendFactory, backendFactory, name);
            // The tests watch signals through this plain QObject pointer. It is taken while the
            // concrete type is still known, before ownership moves to the client member, and is
            // valid only as long as that member holds the object.
            m_clientObject = local.get();
            client = std::move(local);
        } else {
            QVERIFY(m_tcpServer.listen(QHostAddress::LocalHost));
            // listen() was given no port, so the system picks a free one, which is known only from
            // here on.
            m_port = m_tcpServer.serverPort();
            auto tcp = std::make_unique<TcpSocketClientImpl>(
                frontendFactory, backendFactory, QHostAddress(QHostAddress::LocalHost), m_port);
            m_clientObject = tcp.get();
            client = std::move(tcp);
        }
    }

    // Stops listening, so that a connection attempt fails.
    void stopListening()
    {
        // The client and m_port keep the old address, so a later attempt goes to a place where
        // nothing listens any more.
        m_localServer.close();
        m_tcpServer.close();
    }

    quint16 port() const { return m_port; }
    QObject *clientObject() const { return m_clientObject; }

    // The accepted connection, once the client has connected.
    QIODevice *accept()
    {
        // Only one of the servers listens, so the same question can be put to both.
        const auto pending = [&] {
            return m_localServer.hasPendingConnections() || m_tcpServer.hasPendingConnections();
        };
        // Server and client share this thread, so the wait must run the event loop for the
        // connection to come about. On a timeout the caller gets nullptr and has to check for it.
        if (!QTest::qWaitFor(pending, kelvoran::test::scaled(5000)))
            return nullptr;
        // The server stays the parent of the socket it hands out, so the caller must not delete
        // it, and it does not outlive this peer.
        if (m_localServer.hasPendingConnections())
            return m_localServer.nextPendingConnection();
        return m_tcpServer.nextPendingConnection();
    }

    std::unique_ptr<MessagePassingClient> client;

private:
    QLocalServer m_localServer;
    QTcpServer m_tcpServer;
    quint16 m_port = 0;
    QObject *m_clientObject = nullptr;
};

void writeEvents(QIODevice &socket, const QStringList &steps)
{
    socket.write(eventFrames(frontendFactory, steps));
}

} // namespace

class TestSocketClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void speaksTheFraming_data();
    void speaksTheFraming();
    void socketErrorEndsTheConnection_data();
    void socketErrorEndsTheConnection();
    void serverSendersSpeakTheFraming_data();
    void serverSendersSpeakTheFraming();
};

void TestSocketClients::initTestCase()
{
    // The TCP peer listens inside the test's own network namespace, so no port
    // opens on the machine.
    KELVORAN_REQUIRE_SANDBOX();
}

void TestSocketClients::speaksTheFraming_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("local socket") << "local";
    QTest::newRow("tcp") << "tcp";
}

void TestSocketClients::speaksTheFraming()
{
    QFETCH(QString, kind);

    // Created before the peer, so that it also catches what is logged while the client is set up
    // and connects.
    LogCapture capture;
    SocketPeer peer(kind);
    // The peer hands out a plain QObject, so the signals can be named only in the string form.
    QSignalSpy connected(peer.clientObject(), SIGNAL(connected()));
    QSignalSpy disconnected(peer.clientObject(), SIGNAL(disconnected()));
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    peer.client->frontendDispatcher()->addFrontend(gui);
    // Drops whatever was recorded during registration, so the lists below hold only what came over
    // the socket.
    gui->calls.clear();

    peer.client->connectToServer();
    QIODevice *socket = peer.accept();
    QVERIFY(socket);
    // The signal may already have come while accept() ran the event loop. wait() looks only for a
    // further emission and would then time out, so the count is checked first.
    QVERIFY(connected.count() == 1 || connected.wait(kelvoran::test::scaled(5000)));
    if (kind == "tcp") {
        // The client logs its target before anything else at this level; QDebug adds the second
        // space after "to".
        QCOMPARE(capture.defaultLines(QtDebugMsg).value(0),
            QStringLiteral(R"(Try connecting to  QHostAddress("127.0.0.1") / %1)")
                .arg(peer.port()));
    }

    // A command leaves as one frame.
    peer.client->backend()->stopVpn();
    QByteArray received;
    // The condition is evaluated again and again, and each round appends what has arrived, so a
    // frame that comes in pieces still adds up. The comparison below then also catches bytes
    // beyond the one frame.
    QTRY_VERIFY((received += socket->readAll()).size() >= stopFrame.size());
    QCOMPARE(received, stopFrame);

    // Events arrive in the client's dispatcher, however the bytes are cut.
    writeEvents(*socket, { "connected", "error" });
    QTRY_COMPARE(texts(gui->calls), (QStringList { "connected", "error" }));
    const QByteArray frame = eventFrames(frontendFactory, { "terminated" });
    // Seven bytes end inside the first key, so the client has to keep the piece until the rest
    // arrives.
    socket->write(frame.left(7));
    // Gives the event loop a turn between the writes, so the two pieces can go out apart.
    QTest::qWait(0);
    socket->write(frame.mid(7));
    QTRY_COMPARE(texts(gui->calls), (QStringList { "connected", "error", "terminated" }));

    // A frame the client cannot take ends the connection, and nothing behind
    // it is handled.
    socket->write(QByteArray("[]\x03") + frame);
    QVERIFY(disconnected.count() == 1 || disconnected.wait(kelvoran::test::scaled(5000)));
    // "[]" is valid JSON but an array, not an object with a type and data. Had the frame behind it
    // been handled, "terminated" would stand here twice.
    QCOMPARE(texts(gui->calls), (QStringList { "connected", "error", "terminated" }));
}

void TestSocketClients::socketErrorEndsTheConnection_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("peerCloses");
    // The client's signal carries the error as a plain int, so one column can hold values from the
    // local and the TCP error enums.
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("local socket, no server")
        << "local" << false << int(QLocalSocket::ServerNotFoundError)
        << "LocalSocket error received, closing connection. Error:  "
           "QLocalSocket::ServerNotFoundError";
    QTest::newRow("local socket, server closes")
        << "local" << true << int(QLocalSocket::PeerClosedError)
        << "LocalSocket error received, closing connection. Error:  QLocalSocket::PeerClosedError";
    QTest::newRow("tcp, refused")
        << "tcp" << false << int(QAbstractSocket::ConnectionRefusedError)
        << "TcpSocket error received, closing connection. Error:  "
           "QAbstractSocket::ConnectionRefusedError  - ErrorString:  \"Connection refused\"";
    QTest::newRow("tcp, server closes")
        << "tcp" << true << int(QAbstractSocket::RemoteHostClosedError)
        << "TcpSocket error received, closing connection. Error:  "
           "QAbstractSocket::RemoteHostClosedError  - ErrorString:  \"The remote host closed the "
           "connection\"";
}

void TestSocketClients::socketErrorEndsTheConnection()
{
    QFETCH(QString, kind);
    QFETCH(bool, peerCloses);
    QFETCH(int, error);
    QFETCH(QString, logLine);

    LogCapture capture;
    SocketPeer peer(kind);
    QSignalSpy errors(peer.clientObject(), SIGNAL(errorReceived(int)));
    // The server did listen at first, so the address is a real one that has just been given up.
    if (!peerCloses)
        peer.stopListening();
    peer.client->connectToServer();
    if (peerCloses) {
        QIODevice *socket = peer.accept();
        QVERIFY(socket);
        // Lets the client notice that it is connected before the server closes, so the error is
        // that of a lost connection and not of a failed attempt.
        QTest::qWait(0);
        socket->close();
    }
    // A local socket can report a missing server from within the connect call, so the signal may
    // be counted before this line is reached.
    QVERIFY(errors.count() == 1 || errors.wait(kelvoran::test::scaled(5000)));
    QCOMPARE(errors.at(0).at(0).toInt(), error);
    // Other lines may be logged as well, so the expected one may stand anywhere; on a failure the
    // whole log is printed.
    QVERIFY2(capture.defaultLines(QtDebugMsg).contains(logLine), qPrintable(capture.text()));
}

void TestSocketClients::serverSendersSpeakTheFraming_data()
{
    // Shares the rows of the client test, so a transport added there is tested here too.
    speaksTheFraming_data();
}

// The server's end of an accepted connection, with a bare socket as the
// frontend: the bytes on the wire are the frames the JSON receivers take.
void TestSocketClients::serverSendersSpeakTheFraming()
{
    QFETCH(QString, kind);

    // Only the pair that fits the row's kind is used; the other two objects stay idle. The code
    // after the setup works on client and accepted and need not know the transport.
    QLocalServer localServer;
    QTcpServer tcpServer;
    QLocalSocket localClient;
    QTcpSocket tcpClient;
    QIODevice *client = nullptr;
    QIODevice *accepted = nullptr;
    if (kind == "local") {
        const QString name
            = QStringLiteral("kelvoran-sender-%1").arg(QCoreApplication::applicationPid());
        QLocalServer::removeServer(name);
        QVERIFY(localServer.listen(name));
        localClient.connectToServer(name);
        QVERIFY(localServer.waitForNewConnection(kelvoran::test::scaled(5000)));
        accepted = localServer.nextPendingConnection();
        client = &localClient;
    } else {
        QVERIFY(tcpServer.listen(QHostAddress::LocalHost));
        tcpClient.connectToHost(QHostAddress::LocalHost, tcpServer.serverPort());
        QVERIFY(tcpServer.waitForNewConnection(kelvoran::test::scaled(5000)));
        accepted = tcpServer.nextPendingConnection();
        client = &tcpClient;
    }
    QVERIFY(accepted);

    RecordingBackend backend;
    std::unique_ptr<AbstractSocketMessageSender> sender;
    if (kind == "local") {
        // The cast recovers the concrete type, which is certain here because the same kind chose
        // the server that accepted the socket.
        sender = std::make_unique<LocalSocketMessageSender>(
            qobject_cast<QLocalSocket *>(accepted), backend, frontendFactory, backendFactory);
    } else {
        sender = std::make_unique<TcpSocketMessageSender>(
            qobject_cast<QTcpSocket *>(accepted), backend, frontendFactory, backendFactory);
    }
    QSignalSpy gone(sender.get(), &AbstractSocketMessageSender::clientDisconnected);
    // Becomes null once the socket is destroyed, which the last check uses to see who owned it.
    QPointer<QIODevice> watched(accepted);

    // Each event leaves as one frame, in order.
    const QStringList events { "connected", "error", "terminated" };
    for (const QString &step : events)
        eventFor(step)(*sender);
    QByteArray received;
    // Three end bytes mean three whole frames; the next line makes sure that no part of another
    // follows.
    QTRY_COMPARE((received += client->readAll()).count('\x03'), 3);
    QVERIFY(received.endsWith('\x03'));
    RecordingFrontend gui;
    // The bytes are read back by the real receiver, so the check is on the events and not on the
    // exact text of the JSON.
    VpnFrontendJsonProtoMessageReceiver decoder(gui, maximumMessageBufferSize, frontendFactory);
    decoder.receiveBytes(received);
    QCOMPARE(texts(gui.calls), events);

    // Commands reach the backends however the writes are cut.
    const QByteArray commands = commandFrames(backendFactory, { "stopVpn", "loginRequested" });
    client->write(commands.left(5));
    QTest::qWait(0);
    client->write(commands.mid(5));
    QTRY_COMPARE(texts(backend.calls), (QStringList { "stopVpn", "loginRequested" }));

    // A frame the server cannot take ends the connection, and the command
    // behind it is not run.
    client->write(QByteArray("[]\x03") + commandFrames(backendFactory, { "stopVpn" }));
    QVERIFY(gone.count() == 1 || gone.wait(kelvoran::test::scaled(5000)));
    // The signal names the sender it came from, so a listener that serves several clients can tell
    // which one has gone.
    QCOMPARE(gone.at(0).at(0).value<AbstractSocketMessageSender *>(), sender.get());
    QCOMPARE(texts(backend.calls), (QStringList { "stopVpn", "loginRequested" }));

    // The sender takes the socket with it.
    sender.reset();
    // Retries with the event loop running, so it holds whether the socket is deleted at once or
    // through deleteLater().
    QTRY_VERIFY(watched.isNull());
}

KELVORAN_ROOT_TEST_MAIN(TestSocketClients)
#include "tst_socketclients.moc"
