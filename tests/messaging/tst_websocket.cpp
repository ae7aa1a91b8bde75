#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "ProcessMappings.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/ServerException.h"
#include "messaging/WebSocketClientImpl.h"
#include "messaging/WebSocketServerImpl.h"
#include "messaging/WebSocketTokenFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <numeric>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kelvoran::test;

namespace {

// The chain of the guard that keeps other users off the port.
const QString guardChain = QStringLiteral("KELVORAN_WEBSOCKET_OUTPUT");

BackendMessageFactory backendFactory;
FrontendMessageFactory frontendFactory;

// Everything listens inside the test's own network namespace.
constexpr quint16 port = 47301;
constexpr quint16 otherPort = 47302;

// The roots of the private runtime directories of this test and its
// programs, apart from the machine's, and the one the runtime root gives.
QString userRuntimeRoot()
{
    return qEnvironmentVariable("HOME") + "/run-user";
}

QString temporaryRoot()
{
    return qEnvironmentVariable("HOME") + "/tmp";
}

QString tokenDirectory()
{
    return userRuntimeRoot() + '/' + QString::number(::geteuid());
}

QByteArray tokenOf(quint16 serverPort)
{
    QFile file(WebSocketTokenFile::path(tokenDirectory(), serverPort));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The frames of commands towards the backend, or of events towards a frontend.
QByteArray framesTowards(const QString &towards, const QStringList &steps)
{
    return towards == "backend" ? commandFrames(backendFactory, steps)
                                : eventFrames(frontendFactory, steps);
}

// A server in the test process with a recording backend.
struct Server {
    explicit Server(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
        quint16 serverPort = port, bool writePortFile = false)
        : server(QStringLiteral("KelvoranService"), QWebSocketServer::NonSecureMode, address,
            serverPort, writePortFile, frontendFactory, backendFactory, tokenDirectory())
    {
        backend = new RecordingBackend;
        server.addBackend(backend);
    }

    // Server-side sockets alive: accepted, or refused and not yet gone.
    int sockets() const { return server.findChildren<QWebSocket *>().size(); }

    WebSocketServerImpl server;
    RecordingBackend *backend; // owned by the server
};

// Our own client with a recording frontend that keeps only what arrives
// over the socket.
struct Client {
    explicit Client(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
        quint16 serverPort = port, bool insecure = true)
        : client(frontendFactory, backendFactory, address, serverPort, insecure, tokenDirectory())
    {
        client.frontendDispatcher()->addFrontend(gui);
        gui->calls.clear();
    }

    WebSocketClientImpl client;
    QSignalSpy connected { &client, &WebSocketClientImpl::connected };
    QSignalSpy errors { &client, &WebSocketClientImpl::errorReceived };
    const QSharedPointer<RecordingFrontend> gui = QSharedPointer<RecordingFrontend>::create();
};

// A bare WebSocket peer in the test process, as a browser or any local
// program could open one.
struct RawPeer {
    RawPeer(const QByteArray &authorization, const QString &origin = QString(),
        quint16 serverPort = port)
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
            [this](const QByteArray &bytes) { received += bytes; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(serverPort)));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        socket.open(request);
    }

    QWebSocket socket;
    bool isClosed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    QSignalSpy connected { &socket, &QWebSocket::connected };
    QSignalSpy disconnected { &socket, &QWebSocket::disconnected };
    QByteArray received;
};

QByteArray bearer(quint16 serverPort = port)
{
    return "Bearer " + tokenOf(serverPort);
}

// One of the programs that stand in for the run modes.
class Program {
public:
    Program(const QString &path, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(path,
            { "--port", QString::number(port), "--roots",
                userRuntimeRoot() + ':' + temporaryRoot() });
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kelvoran::test::scaled(30000));
        }
    }

    void order(const QString &line) { m_process.write(line.toUtf8() + '\n'); }
    // Every line reported so far.
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split('\n', Qt::SkipEmptyParts);
    }
    // The reports that start with the prefix, without it.
    QStringList reports(const QString &prefix)
    {
        QStringList result;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                result << line.mid(prefix.size());
        }
        return result;
    }
    QString lastReport(const QString &prefix)
    {
        const QStringList all = reports(prefix);
        return all.isEmpty() ? QString() : all.last();
    }
    // Everything the program logged so far.
    QString log()
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
    QString m_log;
};

QProcessEnvironment environmentWith(const char *name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (value.isNull())
        environment.remove(name);
    else
        environment.insert(name, value);
    return environment;
}

// A TCP connection to the port opened with plain system calls, as any
// local program opens one, its waits bounded; -1 when it cannot be opened.
int openConnection(quint16 serverPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int milliseconds = kelvoran::test::scaled(10000);
    const timeval wait { milliseconds / 1000, (milliseconds % 1000) * 1000 };
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Sends a frontend's upgrade request with this run's token and returns the
// head of the answer, what came of it when the connection ended first.
QByteArray upgrade(int fd)
{
    const QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
          "Authorization: "
        + bearer() + "\r\n\r\n";
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL)
        != ssize_t(request.size()))
        return QByteArray();
    QByteArray response;
    char byte;
    while (!response.endsWith("\r\n\r\n") && ::recv(fd, &byte, 1, 0) == 1)
        response += byte;
    return response;
}

// Opens the connections at once without waiting for each; those that are
// not established within ten seconds are closed and missing from the result.
QList<int> openConnections(quint16 serverPort, int count)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> waiting;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
        waiting.push_back({ fd, POLLOUT, 0 });
    }
    QList<int> opened;
    QElapsedTimer clock;
    clock.start();
    while (!waiting.empty() && clock.elapsed() < kelvoran::test::scaled(10000)) {
        if (::poll(waiting.data(), nfds_t(waiting.size()), 1000) <= 0)
            continue;
        for (int i = int(waiting.size()) - 1; i >= 0; --i) {
            if (!waiting.at(i).revents)
                continue;
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(waiting.at(i).fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0)
                opened << waiting.at(i).fd;
            else
                ::close(waiting.at(i).fd);
            waiting.erase(waiting.begin() + i);
        }
    }
    for (const pollfd &late : waiting)
        ::close(late.fd);
    return opened;
}

// The connections waiting in the kernel for the listener of the port to
// take them, or -1 when nothing listens there.
int acceptQueueLength(quint16 serverPort)
{
    const QList<QByteArray> rows = TemporaryHome::readFile("/proc/net/tcp").split('\n');
    const QByteArray local
        = ':' + QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &row : rows) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() > 4 && fields.at(1).endsWith(local) && fields.at(3) == "0A")
            return fields.at(4).split(':').value(1).toInt(nullptr, 16);
    }
    return -1;
}

// Whether the peer closes the connection within ten seconds, reading and
// dropping what it sent before.
bool closedByPeer(int fd)
{
    char buffer[4096];
    QElapsedTimer clock;
    clock.start();
    pollfd readable { fd, POLLIN, 0 };
    while (::poll(&readable, 1, int(qMax<qint64>(0, 10000 - clock.elapsed()))) > 0) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

bool makePrivateDirectory(const QString &path)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

class TestWebSocket : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void backendAndFrontendProcessesShareTheBackend();
    void carriage_data();
    void carriage();
    void commandsGivenWhileOpeningWaitForTheConnection();
    void handshakesWithoutTheRunsTokenAreRefused_data();
    void handshakesWithoutTheRunsTokenAreRefused();
    void clientReachesOnlyWhatItMay_data();
    void clientReachesOnlyWhatItMay();
    void tokenFileBelongsToTheUser_data();
    void tokenFileBelongsToTheUser();
    void peerOnAnotherHostIsNotServed_data();
    void peerOnAnotherHostIsNotServed();
    void serverRefusesPortsItCannotServe();
    void socketErrorsEndTheConnection();
    void portFile_data();
    void portFile();
    void oneMessageCannotGrowTheBackend_data();
    void oneMessageCannotGrowTheBackend();
    void idleConnectionsLeaveRoomForTheTokenHolder();
    void floodOfAnotherUserLeavesRoomForTheTokenHolder();
    void fullRateFloodOfTwoOtherUsersNeverReachesTheListener();
    void tokenGoesOnlyToAListenerOfThisUser_data();
    void tokenGoesOnlyToAListenerOfThisUser();
};

void TestWebSocket::initTestCase()
{
    // Servers listen in the test's own network namespace only.
    KELVORAN_REQUIRE_SANDBOX();
    QVERIFY(makePrivateDirectory(tokenDirectory()));
}

void TestWebSocket::cleanup()
{
    // Senders and refused sockets go through the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestWebSocket::backendAndFrontendProcessesShareTheBackend()
{
    // A backend started through sudo has no session environment; a frontend
    // started from the desktop has one that points elsewhere. Both still
    // find the one token file.
    const QString desktopRuntime = qEnvironmentVariable("HOME") + "/desktop-runtime";
    QVERIFY(makePrivateDirectory(desktopRuntime));
    Program backend(WEBSOCKET_BACKEND, environmentWith("XDG_RUNTIME_DIR", QString()));
    QTRY_VERIFY_WITH_TIMEOUT(backend.lines().contains("own connected"), 30000);
    const QByteArray token = tokenOf(port);
    QCOMPARE(token.size(), 64);

    // A start-up under way: a configuration, two progress steps, then a
    // password request, the status of the moment.
    for (const char *step : { "newconfig:first", "init:a", "step:b", "password" })
        backend.order(QString("event ") + step);
    QTRY_COMPARE(backend.reports("own event ").value(4), QString("password"));

    Program frontend(WEBSOCKET_FRONTEND, environmentWith("XDG_RUNTIME_DIR", desktopRuntime));
    QTRY_VERIFY_WITH_TIMEOUT(frontend.lines().contains("connected"), 30000);
    // What a latecomer gets first: the progress, the status, the configuration.
    const QStringList replay { "progress:a", "progress:b", "password", "newconfig:first" };
    QTRY_COMPARE(frontend.reports("event "), replay);
    QTRY_COMPARE(backend.lastReport("connections "), QString("2"));

    // Every event reaches both; commands of both reach the backend.
    backend.order("event connected");
    backend.order("event bytes");
    QTRY_COMPARE(frontend.reports("event "), replay + QStringList({ "connected", "bytes" }));
    QTRY_COMPARE(backend.reports("own event ").mid(5), QStringList({ "connected", "bytes" }));
    frontend.order("command stopVpn");
    QTRY_COMPARE(backend.reports("command "), QStringList { "stopVpn" });
    backend.order("command refreshPublicIp");
    QTRY_COMPARE(backend.reports("command "), QStringList({ "stopVpn", "refreshPublicIp" }));

    // The frontend goes: its connection leaves the server, the own GUI stays.
    frontend.order("quit");
    QVERIFY(frontend.process().waitForFinished(kelvoran::test::scaled(30000)));
    QCOMPARE(frontend.process().exitCode(), 0);
    QTRY_COMPARE(backend.lastReport("connections "), QString("1"));
    backend.order("event ad");
    QTRY_COMPARE(backend.lastReport("own event "), QString("ad"));

    // Under the sanitizers a leak or a use after free ends it otherwise.
    backend.order("quit");
    QVERIFY(backend.process().waitForFinished(kelvoran::test::scaled(30000)));
    QCOMPARE(backend.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(backend.process().exitCode(), 0);
    QVERIFY(backend.log().contains("Try connecting to"));
    QVERIFY(!backend.log().contains(token) && !frontend.log().contains(token));
}

void TestWebSocket::carriage_data()
{
    QTest::addColumn<QString>("towards");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QStringList>("handled");
    QTest::addColumn<bool>("closed");

    for (const QString towards : { "backend", "frontend" }) {
        const QStringList steps = towards == "backend"
            ? QStringList { "stopVpn", "refreshPublicIp", "tapTunChanged" }
            : QStringList { "bytes", "ad", "terminated" };
        const auto frames = [&](const QStringList &some) { return framesTowards(towards, some); };
        const QByteArray one = frames(steps.mid(0, 1));
        // Blanks before an envelope are part of its JSON text.
        const auto padded = [&](int size) { return QByteArray(size - one.size(), ' ') + one; };
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(towards), name) << towards;
        };
        row("three frames in one message") << QByteArrayList { frames(steps) } << steps << false;
        row("a frame over two messages") << QByteArrayList { one.left(10), one.mid(10) }
                                         << QStringList(steps.mid(0, 1)) << false;
        row("8 MiB buffered") << QByteArrayList { padded(8388608) } << QStringList(steps.mid(0, 1))
                              << false;
        row("one byte over 8 MiB") << QByteArrayList { padded(8388609) } << QStringList() << true;
        row("a frame that is not JSON")
            << QByteArrayList { one + "not json\x03" + frames(steps.mid(1, 1)),
                   frames(steps.mid(2, 1)) }
            << QStringList(steps.mid(0, 1)) << true;
    }
}

void TestWebSocket::carriage()
{
    QFETCH(QString, towards);
    QFETCH(QByteArrayList, messages);
    QFETCH(QStringList, handled);
    QFETCH(bool, closed);

    if (towards == "backend") {
        Server server;
        RawPeer peer(bearer());
        RawPeer bystander(bearer());
        QVERIFY(peer.connected.wait(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(bystander.connected.count(), 1);
        for (const QByteArray &message : messages)
            peer.socket.sendBinaryMessage(message);
        if (closed) {
            QTRY_VERIFY_WITH_TIMEOUT(peer.isClosed(), 20000);
            QCOMPARE(peer.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(texts(server.backend->calls), handled, 20000);
        }
        // Nothing of the peer's is handled later, and only its connection ends.
        bystander.socket.sendBinaryMessage(commandFrames(backendFactory, { "loginRequested" }));
        QTRY_COMPARE(texts(server.backend->calls), handled + QStringList { "loginRequested" });
        bystander.received.clear();
        send(*server.server.frontend(), "bytes");
        QTRY_VERIFY(bystander.received.contains("byte-count"));
        QCOMPARE(bystander.disconnected.count(), 0);
        QCOMPARE(peer.isClosed(), closed);
        return;
    }

    // Our clients against a bare server that sends what the row holds.
    QWebSocketServer bare(QStringLiteral("bare"), QWebSocketServer::NonSecureMode);
    QVERIFY(bare.listen(QHostAddress(QHostAddress::LocalHost), port));
    WebSocketTokenFile token(tokenDirectory(), port);
    Client peer;
    Client bystander;
    QSignalSpy peerGone(&peer.client, &WebSocketClientImpl::disconnected);
    std::unique_ptr<QWebSocket> toPeer;
    std::unique_ptr<QWebSocket> toBystander;
    for (auto [client, end] : { std::pair(&peer, &toPeer), std::pair(&bystander, &toBystander) }) {
        client->client.connectToServer();
        QVERIFY(client->connected.wait(kelvoran::test::scaled(5000)));
        QTRY_VERIFY(bare.hasPendingConnections());
        end->reset(bare.nextPendingConnection());
    }
    for (const QByteArray &message : messages)
        toPeer->sendBinaryMessage(message);
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(peerGone.count(), 1, 20000);
        QTRY_COMPARE(toPeer->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(toPeer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(texts(peer.gui->calls), handled, 20000);
    }
    toBystander->sendBinaryMessage(framesTowards(towards, { "dismiss" }));
    QTRY_COMPARE(texts(bystander.gui->calls), QStringList { "dismiss" });
    QCOMPARE(texts(peer.gui->calls), handled);
    QCOMPARE(peerGone.count(), closed ? 1 : 0);
}

void TestWebSocket::commandsGivenWhileOpeningWaitForTheConnection()
{
    // The GUI's automatic connection is given right after the client starts
    // to connect; a failed attempt drops what waited instead.
    {
        Client early(QHostAddress(QHostAddress::LocalHost), otherPort);
        WebSocketTokenFile staleToken(tokenDirectory(), otherPort);
        early.client.connectToServer();
        early.client.backend()->stopVpn();
        QVERIFY(early.errors.wait(kelvoran::test::scaled(5000)));
        QCOMPARE(early.connected.count(), 0);

        Server server(QHostAddress(QHostAddress::LocalHost), otherPort);
        early.client.connectToServer();
        QVERIFY(early.connected.wait(kelvoran::test::scaled(5000)));
        early.client.backend()->loginRequested();
        QTRY_COMPARE(texts(server.backend->calls), QStringList { "loginRequested" });
    }
    {
        Server server;
        Client client;
        client.client.connectToServer();
        commandFor("startVpn")(*client.client.backend());
        client.client.backend()->stopVpn();
        QCOMPARE(client.connected.count(), 0);
        QTRY_COMPARE(texts(server.backend->calls), QStringList({ "startVpn", "stopVpn" }));
        QCOMPARE(
            server.backend->calls.first().json.value("password").toString(), QString("secret"));
    }
    // A GUI builds its windows after it starts to connect, for longer than a
    // backend in another process waits for a handshake: it still attaches.
    Program backend(WEBSOCKET_BACKEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(backend.lines().contains("own connected"), 30000);
    Client client;
    client.client.connectToServer();
    client.client.backend()->loginRequested();
    QThread::msleep(WebSocketServerImpl::upgradeTimeoutMs + 1000);
    QVERIFY(client.connected.wait(kelvoran::test::scaled(5000)));
    QTRY_VERIFY(backend.lines().contains("command loginRequested"));
}

void TestWebSocket::handshakesWithoutTheRunsTokenAreRefused_data()
{
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("served");

    QTest::newRow("the run's token") << "token" << QString() << true;
    QTest::newRow("a web page with the token") << "token"
                                               << "http://203.0.113.8" << false;
    QTest::newRow("no token") << QString() << QString() << false;
    QTest::newRow("a wrong token") << "wrong" << QString() << false;
    QTest::newRow("the token without its scheme") << "bare" << QString() << false;
    QTest::newRow("the token of an earlier run") << "earlier" << QString() << false;
}

void TestWebSocket::handshakesWithoutTheRunsTokenAreRefused()
{
    QFETCH(QString, authorization);
    QFETCH(QString, origin);
    QFETCH(bool, served);

    LogCapture capture;
    QByteArray earlier;
    {
        Server before;
        earlier = tokenOf(port);
    }
    Server server;
    const QByteArray token = tokenOf(port);
    QCOMPARE(token.size(), 64);
    QVERIFY(token != earlier);
    QByteArray wrong = token;
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    const QHash<QString, QByteArray> presented { { "token", bearer() },
        { "wrong", "Bearer " + wrong }, { "bare", token }, { "earlier", "Bearer " + earlier } };

    RawPeer peer(presented.value(authorization), origin);
    QTRY_VERIFY(peer.connected.count() > 0 || peer.isClosed());
    peer.socket.sendBinaryMessage(commandFrames(backendFactory, { "stopVpn" }));
    if (served) {
        // The replay at registration, then the command.
        QTRY_VERIFY(peer.received.contains("new-config-downloaded"));
        QTRY_COMPARE(texts(server.backend->calls), QStringList { "stopVpn" });
        return;
    }
    QTRY_VERIFY(peer.isClosed());
    QTRY_COMPARE(server.sockets(), 0);
    QCOMPARE(peer.received, QByteArray());
    QVERIFY(server.backend->calls.isEmpty());
    QVERIFY(!capture.text().contains(token));
    QVERIFY(!capture.text().contains(earlier));
}

void TestWebSocket::clientReachesOnlyWhatItMay_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("clientPort");
    QTest::addColumn<bool>("insecure");
    QTest::addColumn<bool>("withToken");
    // Empty when no connection may be tried at all.
    QTest::addColumn<QString>("tried");
    QTest::addColumn<bool>("connects");

    QTest::newRow("IPv4 loopback") << "127.0.0.1" << int(port) << true << true
                                   << QString("ws://127.0.0.1:%1").arg(port) << true;
    QTest::newRow("IPv6 loopback")
        << "::1" << int(port) << true << true << QString("ws://[::1]:%1").arg(port) << true;
    QTest::newRow("another host") << "192.0.2.1" << int(port) << true << true << QString() << false;
    QTest::newRow("another IPv6 host")
        << "2001:db8::1" << int(port) << true << true << QString() << false;
    QTest::newRow("port 0") << "127.0.0.1" << 0 << true << true << QString() << false;
    QTest::newRow("no token file")
        << "127.0.0.1" << int(port) << true << false << QString() << false;
    // The server speaks plain ws: the TLS handshake fails.
    QTest::newRow("secure") << "127.0.0.1" << int(port) << false << true
                            << QString("wss://127.0.0.1:%1").arg(port) << false;
}

void TestWebSocket::clientReachesOnlyWhatItMay()
{
    QFETCH(QString, address);
    QFETCH(int, clientPort);
    QFETCH(bool, insecure);
    QFETCH(bool, withToken);
    QFETCH(QString, tried);
    QFETCH(bool, connects);

    LogCapture capture;
    const QHostAddress listenAddress(address.contains(':') ? "::1" : "127.0.0.1");
    Server server(listenAddress);
    const QByteArray token = tokenOf(port);
    QCOMPARE(token.size(), 64);
    if (!withToken)
        QVERIFY(QFile::remove(WebSocketTokenFile::path(tokenDirectory(), port)));
    Client client(QHostAddress(address), quint16(clientPort), insecure);
    client.client.connectToServer();
    // The outcome never arrives inside the call.
    QCOMPARE(client.errors.count(), 0);
    if (connects) {
        QVERIFY(client.connected.wait(kelvoran::test::scaled(5000)));
        QTRY_COMPARE(client.gui->calls.size(), 1); // the replay of the configuration
    } else {
        // A server waits up to 10 s for a handshake it can read.
        QVERIFY(client.errors.wait(kelvoran::test::scaled(20000)));
        QCOMPARE(client.connected.count(), 0);
    }
    const QStringList attempts = capture.lines().filter("Try connecting to");
    if (tried.isEmpty())
        QCOMPARE(attempts, QStringList());
    else
        QCOMPARE(attempts, QStringList { QString("Try connecting to  \"%1\"").arg(tried) });
    QVERIFY(!capture.text().contains(token));
}

void TestWebSocket::tokenFileBelongsToTheUser_data()
{
    QTest::addColumn<QString>("left");

    QTest::newRow("nothing left") << QString();
    QTest::newRow("a stale token") << "stale";
    QTest::newRow("a planted link") << "link";
}

void TestWebSocket::tokenFileBelongsToTheUser()
{
    QFETCH(QString, left);

    QVERIFY(TestUser::ensure());
    // The user's private directory, as the backend sees it after dropping root.
    QTemporaryDir scratch;
    const QString directory = scratch.path() + "/user";
    const QString target = scratch.path() + "/target";
    const QString path = WebSocketTokenFile::path(directory, port);
    QVERIFY(makePrivateDirectory(directory));
    QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0711) == 0);
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("untouched");
    targetFile.close();
    if (left == "stale") {
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(64, 'a'));
        stale.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    } else if (left == "link") {
        QVERIFY(QFile::link(target, path));
    }
    QVERIFY(
        ::chown(QFile::encodeName(directory).constData(), TestUser::uid(), TestUser::gid()) == 0);
    if (QFileInfo::exists(path))
        QVERIFY(
            ::lchown(QFile::encodeName(path).constData(), TestUser::uid(), TestUser::gid()) == 0);

    {
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        WebSocketServerImpl server(QStringLiteral("KelvoranService"),
            QWebSocketServer::NonSecureMode, QHostAddress(QHostAddress::LocalHost), port, false,
            frontendFactory, backendFactory, directory);
        struct stat status { };
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        QCOMPARE(status.st_uid, TestUser::uid());
        QFile token(path);
        QVERIFY(token.open(QIODevice::ReadOnly));
        QVERIFY(QRegularExpression("\\A[0-9a-f]{64}\n\\z").match(token.readAll()).hasMatch());
    }
    // Gone with the server; a linked file is never written through.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), QByteArray("untouched"));
}

void TestWebSocket::peerOnAnotherHostIsNotServed_data()
{
    QTest::addColumn<bool>("onAnotherHost");

    // The same peer program from this host is served: it does see messages.
    QTest::newRow("this host") << false;
    QTest::newRow("another host") << true;
}

void TestWebSocket::peerOnAnotherHostIsNotServed()
{
    QFETCH(bool, onAnotherHost);

    PeerNamespace host("wspeer", "198.51.100.1/24", "198.51.100.2/24");
    QVERIFY(host.isUp());
    const QHostAddress listen(onAnotherHost ? "198.51.100.1" : "127.0.0.1");
    Server server(listen);
    const QStringList arguments { QString("ws://%1:%2").arg(listen.toString()).arg(port),
        QString::fromLatin1(tokenOf(port)) };
    QSharedPointer<QProcess> peer;
    if (onAnotherHost) {
        peer = host.start(WEBSOCKET_PLAIN_PEER, arguments);
    } else {
        peer = QSharedPointer<QProcess>::create();
        peer->start(WEBSOCKET_PLAIN_PEER, arguments);
    }
    QVERIFY(peer);
    const auto output = [&] { return QString::fromUtf8(peer->readAllStandardOutput()); };
    QString seen;
    if (!onAnotherHost) {
        QTRY_VERIFY_WITH_TIMEOUT((seen += output()).contains("message"), 20000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT((seen += output()).contains("disconnected"), 20000);
    QVERIFY(seen.contains("connected"));
    QVERIFY(!seen.contains("message"));
    QTRY_COMPARE(server.sockets(), 0);
}

void TestWebSocket::serverRefusesPortsItCannotServe()
{
    Server first;
    for (const quint16 refused : { port, quint16(0) }) {
        try {
            Server second(QHostAddress(QHostAddress::LocalHost), refused);
            QFAIL("a second server started");
        } catch (const ServerException &exception) {
            QCOMPARE(exception.message(), QString("Error: server cannot be started."));
        }
    }
    // The server that has the port still admits its clients.
    Client client;
    client.client.connectToServer();
    QVERIFY(client.connected.wait(kelvoran::test::scaled(5000)));
}

void TestWebSocket::socketErrorsEndTheConnection()
{
    LogCapture capture;
    const QRegularExpression line(
        "\\AWebSocket error received, closing connection. Error:  QAbstractSocket::(\\w+)  - "
        "ErrorString:  \".+\"\\z");
    {
        // Nobody listens.
        Client client;
        WebSocketTokenFile token(tokenDirectory(), port);
        client.client.connectToServer();
        QVERIFY(client.errors.wait(kelvoran::test::scaled(5000)));
        QCOMPARE(
            client.errors.first().first().toInt(), int(QAbstractSocket::ConnectionRefusedError));
        const QStringList logged = capture.lines(QtDebugMsg).filter(line);
        QCOMPARE(logged.size(), 1);
        QCOMPARE(line.match(logged.first()).captured(1), QString("ConnectionRefusedError"));
    }
    // A served frontend that vanishes: its connection is closed and removed.
    Server server;
    RawPeer peer(bearer());
    QVERIFY(peer.connected.wait(kelvoran::test::scaled(5000)));
    QTRY_COMPARE(server.sockets(), 1);
    peer.socket.abort();
    QTRY_COMPARE(server.sockets(), 0);
    QCOMPARE(capture.lines(QtDebugMsg).filter(line).size(), 2);
}

void TestWebSocket::portFile_data()
{
    QTest::addColumn<bool>("webDirectory");

    QTest::newRow("web directory") << true;
    QTest::newRow("no web directory") << false;
}

void TestWebSocket::portFile()
{
    QFETCH(bool, webDirectory);

    LogCapture capture;
    const QString web = QCoreApplication::applicationDirPath() + "/../web";
    const QString file = web + "/websocket_server_listening_port.txt";
    QDir(web).removeRecursively();
    if (webDirectory)
        QVERIFY(QDir().mkpath(web));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    {
        Server server(QHostAddress(QHostAddress::LocalHost), port, true);
    }
    if (!webDirectory) {
        QVERIFY(capture.lines(QtDebugMsg)
                    .contains("Warning: directory '<binary_folder>/../ web ' does not exists. "
                              "Port file will not be written"));
        return;
    }
    const QByteArray content = TemporaryHome::readFile(file);
    QDir(web).removeRecursively();
    const QRegularExpressionMatch match
        = QRegularExpression("\\Alast_update:(\\S+Z)\nlistening_port:(\\d+)\\z")
              .match(QString::fromUtf8(content));
    QVERIFY(match.hasMatch());
    const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODate);
    QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTimeUtc());
    QCOMPARE(match.captured(2).toInt(), int(port));
}

void TestWebSocket::oneMessageCannotGrowTheBackend_data()
{
    QTest::addColumn<bool>("fragmented");

    QTest::newRow("one frame") << false;
    QTest::newRow("fragments of 1 MiB") << true;
}

// A frontend with the token sends a message of 700 MB: the backend closes
// the connection long before, and keeps its memory.
void TestWebSocket::oneMessageCannotGrowTheBackend()
{
    QFETCH(bool, fragmented);

    Program backend(WEBSOCKET_BACKEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(backend.lines().contains("own connected"), 30000);
    const qint64 pid = backend.process().processId();
    const qint64 before = ProcessMappings::residentKilobytes(pid);

    const int fd = openConnection(port);
    QVERIFY(fd >= 0);
    const auto closeConnection = qScopeGuard([fd] { ::close(fd); });
    const QByteArray response = upgrade(fd);
    QVERIFY2(response.startsWith("HTTP/1.1 101"), response.constData());

    // Frames from a client are masked; a zero mask leaves the payload as it is.
    const qint64 total = 700 * 1024 * 1024;
    const qint64 chunk = 1024 * 1024;
    const auto frameHeader = [](quint8 first, qint64 length) {
        QByteArray header(1, char(first));
        header += char(0x80 | 127);
        header += QByteArray(8, '\0');
        qToBigEndian(quint64(length), header.data() + 2);
        return header + QByteArray(4, '\0');
    };
    const QByteArray payload(int(chunk), 'x');
    bool refused = false;
    qint64 sent = 0;
    if (!fragmented)
        refused = ::send(fd, frameHeader(0x82, total).constData(), 14, MSG_NOSIGNAL) != 14;
    for (; !refused && sent < total; sent += chunk) {
        QByteArray bytes = payload;
        if (fragmented) {
            const quint8 opcode = sent == 0 ? 0x02 : 0x00;
            bytes.prepend(frameHeader(sent + chunk == total ? 0x80 | opcode : opcode, chunk));
        }
        refused = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
            != ssize_t(bytes.size());
    }
    QVERIFY2(refused, "the whole message was taken");
    QVERIFY(sent < 64 * chunk);
    QVERIFY(closedByPeer(fd));
    const qint64 growth = ProcessMappings::residentKilobytes(pid) - before;
    QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));

    // The backend goes on serving.
    Program frontend(WEBSOCKET_FRONTEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(frontend.lines().contains("connected"), 30000);
}

// Another local user opens thousands of connections and never speaks: the
// backend, with the usual limit of 1024 descriptors, still lets a frontend
// with the token attach, and closes what does not upgrade in time.
void TestWebSocket::idleConnectionsLeaveRoomForTheTokenHolder()
{
    rlimit limit {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit usual { 1024, limit.rlim_max };
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &usual), 0);
    Program backend(WEBSOCKET_BACKEND, QProcessEnvironment::systemEnvironment());
    rlimit wide { qMax<rlim_t>(limit.rlim_cur, 4096), limit.rlim_max };
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &wide), 0);
    const auto restore = qScopeGuard([limit] { setrlimit(RLIMIT_NOFILE, &limit); });
    QTRY_VERIFY_WITH_TIMEOUT(backend.lines().contains("own connected"), 30000);

    QList<int> idle;
    const auto closeIdle = qScopeGuard([&idle] {
        for (const int fd : idle)
            ::close(fd);
    });
    // In batches below the listen backlog, each once the backend has taken
    // the last: a burst beyond it only waits for the retries of the dropped
    // handshakes.
    for (int batch = 0; batch < 75; ++batch) {
        QVERIFY(QTest::qWaitFor(
            [] { return acceptQueueLength(port) == 0; }, kelvoran::test::scaled(10000)));
        const QList<int> opened = openConnections(port, 40);
        idle += opened;
        QCOMPARE(opened.size(), 40);
    }

    // Only the few waiting for their upgrade hold descriptors.
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(backend.process().processId());
    const int held = QDir(descriptors)
                         .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                         .size();
    QVERIFY2(held < 128, qPrintable(QString::number(held)));
    Program frontend(WEBSOCKET_FRONTEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(frontend.lines().contains("connected"), 30000);
    QTRY_COMPARE(backend.lastReport("connections "), QString("2"));

    // The last of them waited in vain for its upgrade.
    QVERIFY(closedByPeer(idle.last()));
}

// Another local user keeps opening connections that never speak, far more
// than may wait for their upgrade, for as long as the frontend attaches: the
// waiting room is counted per user, so the flood pushes out only its own
// connections and the token holder attaches every time. The port is not
// guarded here: the room is what stands where the guard cannot be set.
void TestWebSocket::floodOfAnotherUserLeavesRoomForTheTokenHolder()
{
    QVERIFY(TestUser::ensure());
    Program backend(WEBSOCKET_BACKEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(backend.lines().contains("own connected"), 30000);

    // Writes a "." for each of its connections the backend has closed.
    const QString flood = QStringLiteral("import select, socket, sys, time\n"
                                         "held = {}\n"
                                         "closed = select.poll()\n"
                                         "while True:\n"
                                         "    s = socket.socket()\n"
                                         "    s.setblocking(False)\n"
                                         "    s.connect_ex(('127.0.0.1', int(sys.argv[1])))\n"
                                         "    held[s.fileno()] = s\n"
                                         "    closed.register(s, select.POLLIN)\n"
                                         "    for fd, _ in closed.poll(0):\n"
                                         "        closed.unregister(fd)\n"
                                         "        held.pop(fd).close()\n"
                                         "        sys.stdout.write('.')\n"
                                         "    sys.stdout.flush()\n"
                                         "    if len(held) > 500:\n"
                                         "        fd = next(iter(held))\n"
                                         "        closed.unregister(fd)\n"
                                         "        held.pop(fd).close()\n"
                                         "    time.sleep(0.001)\n");
    QProcess flooder;
    flooder.start("setpriv",
        { "--reuid", QString::number(TestUser::uid()), "--regid", QString::number(TestUser::gid()),
            "--clear-groups", "/usr/bin/python3", "-c", flood, QString::number(port) });
    QVERIFY(flooder.waitForStarted(kelvoran::test::scaled(10000)));
    const auto stopFlood = qScopeGuard([&flooder] {
        flooder.kill();
        flooder.waitForFinished(kelvoran::test::scaled(10000));
    });
    QTRY_VERIFY_WITH_TIMEOUT(backend.log().contains("too many connections"), 30000);

    // A frontend slow to send its upgrade, as on a loaded machine: meanwhile
    // the backend takes and closes far more of the flood's connections than
    // may wait (those ahead of the frontend's in the listen backlog among
    // them), yet the flood pushes out only its own. The backend gives every
    // connection a fixed time to upgrade; an attempt whose flood could not
    // close that many within it proves nothing and is made again, and so
    // does one whose upgrade the backend, slowed by the load, took only after
    // that time (its log names the connection it closed for it).
    const int inTime = WebSocketServerImpl::upgradeTimeoutMs - 1000;
    int attempts = 0;
    int upgraded = 0;
    int late = 0;
    qint64 flooded = 0;
    for (int tries = 0; tries < 30 && attempts < 10; ++tries) {
        const int fd = openConnection(port);
        QVERIFY(fd >= 0);
        const auto closeHolder = qScopeGuard([fd] { ::close(fd); });
        sockaddr_in holder {};
        socklen_t length = sizeof holder;
        QCOMPARE(getsockname(fd, reinterpret_cast<sockaddr *>(&holder), &length), 0);
        const QString timedOut
            = QStringLiteral("did not upgrade in time, from port %1\n").arg(ntohs(holder.sin_port));
        QElapsedTimer waited;
        waited.start();
        const qint64 before = flooded += flooder.readAllStandardOutput().size();
        if (!QTest::qWaitFor(
                [&] {
                    flooded += flooder.readAllStandardOutput().size();
                    return flooded >= before + 4 * WebSocketServerImpl::maximumPendingUpgrades;
                },
                inTime)
            || waited.elapsed() >= inTime)
            continue;
        const bool answered = upgrade(fd).startsWith("HTTP/1.1 101");
        if (!answered
            && QTest::qWaitFor(
                [&] { return backend.log().contains(timedOut); }, kelvoran::test::scaled(2000))) {
            ++late;
            continue;
        }
        ++attempts;
        if (answered)
            ++upgraded;
    }
    QVERIFY2(attempts >= 3,
        qPrintable(QStringLiteral("only %1 of 30 tries saw the flood's closings within %2 ms "
                                  "(%3 more upgraded too late)")
                       .arg(attempts)
                       .arg(inTime)
                       .arg(late)));
    QCOMPARE(flooder.state(), QProcess::Running);
    QCOMPARE(upgraded, attempts);
    QVERIFY2(backend.log().contains(
                 QStringLiteral("too many connections of user %1 ").arg(TestUser::uid())),
        qPrintable(backend.log().right(2000)));
}

// Two other local users flood the port at full rate, from several programs
// each: every one opens connections as fast as it can and drops them with a
// reset, so that its own ports never run out. Without the guard the kernel's
// queue of connections waiting for the listener (Qt's backlog of 50) is full
// nearly all the time, and the token holder's connection, dropped with the
// flood's, waits for its retries. The guard keeps their connections from
// ever reaching the listener: the token holder attaches every time, and the
// guard goes with the server.
void TestWebSocket::fullRateFloodOfTwoOtherUsersNeverReachesTheListener()
{
    QVERIFY(TestUser::ensure());
    auto backend
        = std::make_unique<Program>(WEBSOCKET_BACKEND, QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(backend->lines().contains("own connected"), 30000);
    backend->order("guard");
    QTRY_VERIFY_WITH_TIMEOUT(backend->lines().contains("guarded"), 30000);

    // Prints how many connections it has tried so far, twice a second.
    const QString flood
        = QStringLiteral("import socket, struct, sys, time\n"
                         "reset = struct.pack('ii', 1, 0)\n"
                         "held, tried, told = [], 0, time.monotonic()\n"
                         "while True:\n"
                         "    s = socket.socket()\n"
                         "    s.setblocking(False)\n"
                         "    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)\n"
                         "    s.connect_ex(('127.0.0.1', int(sys.argv[1])))\n"
                         "    held.append(s)\n"
                         "    tried += 1\n"
                         "    if len(held) > 200:\n"
                         "        held.pop(0).close()\n"
                         "    if time.monotonic() - told >= 0.5:\n"
                         "        told = time.monotonic()\n"
                         "        print(tried, flush=True)\n");
    const QList<uid_t> users { TestUser::uid(), 65534 };
    constexpr int floodersPerUser = 4;
    std::vector<std::unique_ptr<QProcess>> flooders;
    const auto stopFlood = qScopeGuard([&flooders] {
        for (const auto &flooder : flooders) {
            flooder->kill();
            flooder->waitForFinished(kelvoran::test::scaled(10000));
        }
    });
    for (const uid_t user : users) {
        for (int i = 0; i < floodersPerUser; ++i) {
            flooders.push_back(std::make_unique<QProcess>());
            flooders.back()->start("setpriv",
                { "--reuid", QString::number(user), "--regid", QString::number(user),
                    "--clear-groups", "/usr/bin/python3", "-c", flood, QString::number(port) });
        }
    }
    // What each flooder said last.
    std::vector<QByteArray> printed(flooders.size());
    std::vector<qint64> tried(flooders.size(), -1);
    const auto readCounts = [&] {
        for (size_t i = 0; i < flooders.size(); ++i) {
            printed[i] += flooders[i]->readAllStandardOutput();
            const QList<QByteArray> lines = printed[i].split('\n');
            if (lines.size() > 1)
                tried[i] = lines.at(lines.size() - 2).toLongLong();
        }
        return std::count(tried.cbegin(), tried.cend(), -1) == 0;
    };
    const auto triedBy = [&](int user) {
        return std::accumulate(tried.cbegin() + user * floodersPerUser,
            tried.cbegin() + (user + 1) * floodersPerUser, qint64(0));
    };
    QVERIFY(QTest::qWaitFor(readCounts, kelvoran::test::scaled(30000)));
    const qint64 before[] = { triedBy(0), triedBy(1) };

    QElapsedTimer clock;
    clock.start();
    int attached = 0;
    qint64 slowest = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        QElapsedTimer attach;
        attach.start();
        RawPeer frontend(bearer());
        if (QTest::qWaitFor(
                [&] { return !frontend.connected.isEmpty(); }, kelvoran::test::scaled(10000))) {
            ++attached;
            slowest = qMax(slowest, attach.elapsed());
        }
        frontend.socket.close();
    }
    const qint64 elapsed = clock.elapsed();
    // The last counts, from after the attaches.
    const bool counted = QTest::qWaitFor(
        [&] {
            readCounts();
            return triedBy(0) > before[0] && triedBy(1) > before[1];
        },
        kelvoran::test::scaled(5000));
    QString dropped;
    NamespaceSandbox::run("iptables", { "-w", "-t", "raw", "-nvxL", guardChain }, &dropped);
    qInfo().noquote() << QStringLiteral("%1 of 10 attached in %2 ms (slowest %3 ms) while the "
                                        "two users tried %4 and %5 connections; the guard:\n%6")
                             .arg(attached)
                             .arg(elapsed)
                             .arg(slowest)
                             .arg(triedBy(0) - before[0])
                             .arg(triedBy(1) - before[1])
                             .arg(dropped);
    QVERIFY(counted);
    for (const auto &flooder : flooders)
        QCOMPARE(flooder->state(), QProcess::Running);
    QCOMPARE(attached, 10);
    // Each user tried far more connections than the listener's queue holds,
    // and not one of them reached the server.
    for (int user = 0; user < 2; ++user)
        QVERIFY(triedBy(user) - before[user] > 10 * 50);
    QVERIFY2(
        !backend->log().contains("too many connections"), qPrintable(backend->log().right(2000)));

    backend->order("quit");
    QVERIFY(backend->process().waitForFinished(kelvoran::test::scaled(30000)));
    QString rules;
    QCOMPARE(NamespaceSandbox::run("iptables", { "-w", "-t", "raw", "-S" }, &rules), 0);
    QVERIFY2(!rules.contains(guardChain), qPrintable(rules));
}

void TestWebSocket::tokenGoesOnlyToAListenerOfThisUser_data()
{
    QTest::addColumn<bool>("otherUser");

    QTest::newRow("another user took the port") << true;
    // The control: the same listener, this user's, does get the token.
    QTest::newRow("this user's listener") << false;
}

// The backend has gone and left its token file; another local user listens
// on its port. A frontend started now must not hand that user the token.
void TestWebSocket::tokenGoesOnlyToAListenerOfThisUser()
{
    QFETCH(bool, otherUser);

    QVERIFY(TestUser::ensure());
    LogCapture capture;
    WebSocketTokenFile leftover(tokenDirectory(), port);
    QVERIFY(leftover.isWritten());
    QTcpServer squatter;
    {
        // A socket belongs to the user that made it.
        std::optional<ScopedUserIds> user;
        if (otherUser) {
            user.emplace();
            QVERIFY(user->isDropped());
        }
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));
    }

    Client client;
    client.client.connectToServer();
    if (otherUser) {
        QVERIFY(client.errors.wait(kelvoran::test::scaled(5000)));
        QCOMPARE(client.errors.first().first().toInt(), int(QAbstractSocket::SocketAccessError));
        QVERIFY(!squatter.hasPendingConnections());
        QVERIFY(capture.text().contains(
            QStringLiteral("port %1 is held by another user, no token is sent to it").arg(port)));
        return;
    }
    // The client connects once the event loop turns.
    QTRY_VERIFY(squatter.hasPendingConnections());
    QTcpSocket *accepted = squatter.nextPendingConnection();
    QByteArray handshake;
    QTRY_VERIFY((handshake += accepted->readAll()).contains("\r\n\r\n"));
    QVERIFY(handshake.contains("Authorization: " + bearer()));
}

KELVORAN_ROOT_TEST_MAIN(TestWebSocket)
#include "tst_websocket.moc"
