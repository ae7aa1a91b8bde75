#pragma once

#include "messaging/MessagePassingClient.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include <QObject>

class BackendMessageFactory;
class FrontendMessageFactory;

// A GUI end that speaks the byte form to a backend over a stream socket.
// A frame the client cannot take, or a socket error, ends the connection.
class AbstractSocketClient : public QObject, public MessagePassingClient {
    Q_OBJECT

public:
    VpnBackend *backend() override { return &m_commandSender; }
    VpnFrontendDispatcher *frontendDispatcher() override { return &m_frontendDispatcher; }

signals:
    void connected();
    void disconnected();
    void errorReceived(int socketError);

protected:
    // The factories must outlive the client.
    AbstractSocketClient(FrontendMessageFactory &frontendFactory,
        BackendMessageFactory &backendFactory, QObject *parent);

    // Sends the commands through the subclass's socket and reads the events
    // from it; called once, from the subclass's constructor.
    template<class Socket> void attach(Socket &socket);
    virtual void closeConnection() = 0;
    // Tells the GUI and closes the connection.
    void reportError(int socketError);

private:
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnFrontendJsonProtoMessageReceiver m_eventReceiver;
    VpnBackendJsonProtoMessageSender m_commandSender;
};

template<class Socket> void AbstractSocketClient::attach(Socket &socket)
{
    connect(&m_commandSender, &JsonProtoMessageSender::sendQByteArraySignal, this,
        [&socket](const QByteArray &bytes) {
            socket.write(bytes);
            socket.flush();
        });
    connect(&socket, &Socket::connected, this, &AbstractSocketClient::connected);
    connect(&socket, &Socket::disconnected, this, &AbstractSocketClient::disconnected);
    connect(&socket, &Socket::readyRead, this, [this, &socket] {
        // After a close request the rest of what the peer sent is not read.
        while (socket.state() == Socket::ConnectedState && socket.bytesAvailable() > 0)
            m_eventReceiver.receiveBytes(socket.readAll());
    });
}
