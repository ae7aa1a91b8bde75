/*
 * Separates the protocol from the transport: handlers send and disconnect through the pure virtual
 * methods, while the transport's subclass feeds received lines and the disconnection into the
 * slots.
 */
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class AbstractProtocolMessageHandler;

// One connection accepted by the single-instance server. It deletes itself
// once its peer has gone.
class ServerAbstractSocket : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void sendMessage(const QString &line) = 0;
    virtual bool waitForReadyRead(int msecs) = 0;
    virtual void disconnectFromClient() = 0;

    QSharedPointer<AbstractProtocolMessageHandler> messageHandler() const;
    void setMessageHandler(const QSharedPointer<AbstractProtocolMessageHandler> &handler);

signals:
    // Emitted before the object schedules its deletion; a receiver must drop its pointer and not
    // delete the object itself.
    void connectionClosed(ServerAbstractSocket *connection);

public slots:
    virtual void onSocketDisconnected();
    void onMessageFromSocketReceived(const QString &line);
    virtual void manageError() = 0;

private:
    // The connection shares ownership of its handler, which may therefore point back to it with a
    // plain pointer.
    QSharedPointer<AbstractProtocolMessageHandler> m_messageHandler;
};
