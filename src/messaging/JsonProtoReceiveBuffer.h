#pragma once

#include "messaging/JsonProtoMessageReceiver.h"
#include "model/JsonMessageException.h"
#include "model/UnexpectedSwitchValueException.h"

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <functional>
#include <optional>

// What every receiving end of the byte form buffers at most: 8 MiB.
constexpr int maximumMessageBufferSize = 8388608;
// What a WebSocket takes as one message or frame: a frame of the byte form
// with room for the framing around it. The socket itself collects a message
// before anyone sees it, so without this bound one message could fill memory.
constexpr quint64 maximumWebSocketMessageSize = maximumMessageBufferSize + 65536;

// The receive side of the byte form: collects the bytes of a connection and
// hands every complete frame, in the order of the terminators, to the
// receiver that owns the buffer.
//
// A frame leaves the buffer before it is handed over, and the search for the
// next one starts again at the head, so a delivery that arrives while a frame
// is being handled (the backend pumps the event loop during a start) runs its
// own loop over the same buffer and the outer one goes on with what is left.
//
// Once a close is requested, nothing more is handed over: not the rest of the
// delivery, not the rest of one it is nested in. Handing on after a rejected
// frame would run commands a peer sent behind garbage.
template<typename Envelope> class JsonProtoReceiveBuffer {
public:
    explicit JsonProtoReceiveBuffer(int maximumSize) : m_maximumSize(maximumSize) { }

    // One delivery of arriving bytes.
    void receive(const QByteArray &bytes, JsonProtoMessageReceiver<Envelope> &receiver)
    {
        const quint64 closes = m_closes;
        if (qint64(m_buffer.size()) + bytes.size() > m_maximumSize) {
            receiver.closeConnection();
            return;
        }
        m_buffer.append(bytes);
        int end = -1;
        while (m_closes == closes && (end = m_buffer.indexOf('\x03')) >= 0) {
            if (end == 0) {
                // An empty frame carries nothing; kept, it would hide every
                // frame behind it until the buffer overflowed.
                m_buffer.remove(0, 1);
                continue;
            }
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(m_buffer.left(end), &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                qDebug() << "Warning, Json could not be parsed, closing connection. Error: "
                         << parseError.error << ", error description:" << parseError.errorString();
                receiver.closeConnection();
                return;
            }
            m_buffer.remove(0, end + 1);
            std::optional<Envelope> envelope;
            try {
                envelope = Envelope::fromJsonDocument(document);
            } catch (const JsonMessageException &exception) {
                qDebug() << "Warning, Json error, closing connection. Error: "
                         << exception.message();
                receiver.closeConnection();
                return;
            }
            receiver.handleMessage(*envelope);
        }
    }

    // The receiver's part of every close request: drops what is buffered and
    // stops every delivery under way. A transport that goes on receiving
    // starts on an empty buffer.
    void discard()
    {
        m_buffer.clear();
        ++m_closes;
    }

private:
    const int m_maximumSize;
    QByteArray m_buffer;
    // Counts close requests, so a delivery sees one made in a nested delivery.
    quint64 m_closes = 0;
};

// Hands a frame's data to the call its type names. An unknown type, or data
// that does not decode, closes the connection.
template<typename Envelope>
void callOrClose(const QHash<QString, std::function<void(const QJsonObject &data)>> &calls,
    const Envelope &message, JsonProtoMessageReceiver<Envelope> &receiver)
{
    const auto call = calls.constFind(message.type());
    if (call == calls.constEnd()) {
        qDebug() << "Warning: unknown message received.";
        receiver.closeConnection();
        return;
    }
    try {
        (*call)(message.data());
    } catch (const JsonMessageException &) {
        qDebug() << "Error while deserializing";
        receiver.closeConnection();
    } catch (const UnexpectedSwitchValueException &) {
        qDebug() << "Error while deserializing";
        receiver.closeConnection();
    }
}
