// Stands in for the combined run mode with the WebSocket option: a server
// with a recording backend, and the process's own client with a recording
// frontend. Orders: "event <step>" (sent by the backend to every frontend),
// "command <step>" (given by the own GUI), "guard" (keeps other users'
// connections off the port, as the run mode does once it holds the machine
// lock), "quit". Reports: "own connected", "own event <text>", "command
// <text>", "connections <n>" (server-side sockets alive) whenever that
// number changes, "guarded" or "not guarded".
#include "PeerConsole.h"
#include "RecordingPeers.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/ServerException.h"
#include "messaging/WebSocketClientImpl.h"
#include "messaging/WebSocketServerImpl.h"
#include "protection/IpTablesWebSocketGuard.h"

#include <QEvent>
#include <QWebSocket>
#include <memory>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// Counts the server's sockets as they come and go.
class ConnectionCounter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
            const int now = event->type() == QEvent::ChildAdded ? ++m_count : --m_count;
            say(QStringLiteral("connections %1").arg(now));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const PeerOptions options = parsePeerOptions(app);
    const quint16 port = options.port;
    const QString tokens = options.tokenDirectory;

    BackendMessageFactory backendFactory;
    FrontendMessageFactory frontendFactory;
    auto server = std::make_unique<WebSocketServerImpl>(QStringLiteral("KelvoranService"),
        QWebSocketServer::NonSecureMode, QHostAddress(QHostAddress::LocalHost), port, false,
        frontendFactory, backendFactory, tokens);
    ConnectionCounter counter;
    server->installEventFilter(&counter);
    auto *backend = new RecordingBackend;
    backend->onCommand = [](const QString &text) { say("command " + text); };
    server->addBackend(backend);

    auto client = std::make_unique<WebSocketClientImpl>(
        frontendFactory, backendFactory, QHostAddress(QHostAddress::LocalHost), port, true, tokens);
    QObject::connect(client.get(), &WebSocketClientImpl::connected, [] { say("own connected"); });
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client->frontendDispatcher()->addFrontend(gui);
    // Only what the server sends: the dispatcher's own replay at
    // registration is not the transport's.
    gui->onEvent = [](const QString &text) { say("own event " + text); };
    client->connectToServer();

    std::unique_ptr<IpTablesWebSocketGuard> guard;
    PeerConsole console([&](const QString &line) {
        const QString step = line.section(' ', 1);
        if (line.startsWith("event "))
            send(*server->frontend(), step);
        else if (line.startsWith("command "))
            commandFor(step)(*client->backend());
        else if (line == "guard") {
            guard = std::make_unique<IpTablesWebSocketGuard>(
                QHostAddress(QHostAddress::LocalHost), port, getuid());
            say(guard->isInForce() ? "guarded" : "not guarded");
        } else if (line == "quit")
            QCoreApplication::quit();
    });
    const int result = app.exec();
    // As the run mode ends: the client before the server.
    client.reset();
    server->removeEventFilter(&counter);
    server.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
