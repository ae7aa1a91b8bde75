#pragma once

#include "messaging/JsonFrontendMessage.h"
#include "messaging/JsonProtoMessageReceiver.h"
#include "messaging/JsonProtoReceiveBuffer.h"

#include <QHash>
#include <QObject>
#include <functional>

class FrontendMessageFactory;
class VpnFrontend;

// The GUI side of a byte transport: turns the frames of one connection back
// into VpnFrontend calls on its target, the client's frontend dispatcher.
class VpnFrontendJsonProtoMessageReceiver : public QObject,
                                            public JsonProtoMessageReceiver<JsonFrontendMessage> {
    Q_OBJECT

public:
    // Target and factory must outlive the receiver.
    VpnFrontendJsonProtoMessageReceiver(
        VpnFrontend &target, int maximumBufferSize, FrontendMessageFactory &factory);

    // One delivery of bytes from the transport.
    void receiveBytes(const QByteArray &bytes) { m_buffer.receive(bytes, *this); }

    // Drops what is buffered and tells the transport.
    void closeConnection() override;
    // An unknown type, or a payload that cannot be read, asks for a close
    // instead of a call. An error arrives as fatalError exactly when the
    // message says it is fatal, whichever operation sent it.
    void handleMessage(const JsonFrontendMessage &message) override;

signals:
    void closeConnectionSignal();

private:
    JsonProtoReceiveBuffer<JsonFrontendMessage> m_buffer;
    VpnFrontend *m_target;
    FrontendMessageFactory *m_factory;
    QHash<QString, std::function<void(const QJsonObject &data)>> m_calls;
};
