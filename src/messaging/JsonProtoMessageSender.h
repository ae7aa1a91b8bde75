#pragma once

#include <QByteArray>
#include <QObject>

class JsonEnvelope;

// Turns a message into one frame of the byte form: the envelope as compact
// JSON, then the terminator byte 3. The JSON writer escapes control
// characters, so the terminator never occurs inside an envelope.
class JsonProtoMessageSender : public QObject {
    Q_OBJECT

signals:
    // Once per message, the whole frame. Without a receiver the message is lost.
    void sendQByteArraySignal(const QByteArray &bytes);

protected:
    void send(const JsonEnvelope &envelope);
};
