// Stands in for the frontend-only run mode: a client with a recording
// frontend that attaches to a backend in another process. Orders:
// "command <step>", "quit". Reports: "connected", "disconnected",
// "error <n>", "event <text>".
#include "PeerConsole.h"
#include "RecordingPeers.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/WebSocketClientImpl.h"

using namespace kelvoran::test;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const PeerOptions options = parsePeerOptions(app);

    BackendMessageFactory backendFactory;
    FrontendMessageFactory frontendFactory;
    WebSocketClientImpl client(frontendFactory, backendFactory,
        QHostAddress(QHostAddress::LocalHost), options.port, true, options.tokenDirectory);
    QObject::connect(&client, &WebSocketClientImpl::connected, [] { say("connected"); });
    QObject::connect(&client, &WebSocketClientImpl::disconnected, [] { say("disconnected"); });
    QObject::connect(&client, &WebSocketClientImpl::errorReceived,
        [](int error) { say(QStringLiteral("error %1").arg(error)); });
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    // Only what the backend sends: the dispatcher's own replay at
    // registration is not the transport's.
    gui->calls.clear();
    gui->onEvent = [](const QString &text) { say("event " + text); };
    client.connectToServer();

    PeerConsole console([&](const QString &line) {
        if (line.startsWith("command "))
            commandFor(line.section(' ', 1))(*client.backend());
        else if (line == "quit")
            QCoreApplication::quit();
    });
    return app.exec();
}
