#pragma once

#include "messaging/VpnBackendJsonProtoMessageReceiver.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"

#include <QPointer>

class BackendMessageFactory;
class FrontendMessageFactory;
class QIODevice;
class VpnBackend;

// One accepted frontend of a stream-socket server: the server's events leave
// through it as frames written to the socket, and the frontend's commands
// reach the server's backends through its receiver.
class AbstractSocketMessageSender : public VpnFrontendJsonProtoMessageSender {
    Q_OBJECT

public:
    // The backends and the factories must outlive the sender. The sender has
    // the socket deleted when it goes.
    AbstractSocketMessageSender(QIODevice *socket, VpnBackend &backends,
        FrontendMessageFactory &frontendFactory, BackendMessageFactory &backendFactory);
    ~AbstractSocketMessageSender() override;

signals:
    void clientDisconnected(AbstractSocketMessageSender *me);
    void errorReceived(int socketError);

protected:
    virtual bool isConnected() const = 0;
    virtual void closeConnection() = 0;
    // Logs the line, tells the server and closes the connection.
    void reportError(int socketError, const QString &logLine);

private:
    void readCommands();

    QPointer<QIODevice> m_socket;
    VpnBackendJsonProtoMessageReceiver m_receiver;
};
