// A bare WebSocket peer that presents a token, as any program of the user
// could: "websocket_plain_peer <url> <token>". Reports "connected",
// "message", "disconnected" and "error <n>"; ends when disconnected.
#include <QCoreApplication>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>
#include <cstdio>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::connected, [] { say("connected"); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [] { say("message"); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [] { say("message"); });
    QObject::connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
        [](QAbstractSocket::SocketError error) {
            std::printf("error %d\n", int(error));
            std::fflush(stdout);
        });
    QObject::connect(&socket, &QWebSocket::disconnected, [] {
        say("disconnected");
        QCoreApplication::quit();
    });
    QNetworkRequest request(QUrl(arguments.at(1)));
    request.setRawHeader("Authorization", "Bearer " + arguments.at(2).toLatin1());
    socket.open(request);
    return app.exec();
}
