#pragma once

#include "messaging/JsonBackendMessage.h"
#include "messaging/JsonProtoMessageReceiver.h"
#include "messaging/JsonProtoReceiveBuffer.h"

#include <QHash>
#include <QObject>
#include <functional>

class BackendMessageFactory;
class VpnBackend;

// The backend side of a byte transport: turns the frames of one connection
// back into VpnBackend calls on its target.
class VpnBackendJsonProtoMessageReceiver : public QObject,
                                           public JsonProtoMessageReceiver<JsonBackendMessage> {
    Q_OBJECT

public:
    // Target and factory must outlive the receiver.
    VpnBackendJsonProtoMessageReceiver(
        VpnBackend &target, int maximumBufferSize, BackendMessageFactory &factory);

    // One delivery of bytes from the transport.
    void receiveBytes(const QByteArray &bytes) { m_buffer.receive(bytes, *this); }

    // Drops what is buffered and tells the transport.
    void closeConnection() override;
    // An unknown type, or a payload that cannot be read, asks for a close
    // instead of a call.
    void handleMessage(const JsonBackendMessage &message) override;

signals:
    void closeConnectionSignal();

private:
    JsonProtoReceiveBuffer<JsonBackendMessage> m_buffer;
    VpnBackend *m_target;
    BackendMessageFactory *m_factory;
    QHash<QString, std::function<void(const QJsonObject &data)>> m_calls;
};
