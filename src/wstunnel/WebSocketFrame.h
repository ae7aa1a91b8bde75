#pragma once

#include <QByteArray>
#include <optional>

// One WebSocket frame as the tunnel peers exchange them: every data frame
// complete (FIN set, no extensions), client frames unmasked unless a peer
// masks its own, server frames never masked.
class WebSocketFrame {
public:
    enum Opcode : quint8 {
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };
    // Frames of this size or more end the tunnel.
    static constexpr qint64 maximumPayload = 64 * 1024 * 1024;

    WebSocketFrame(Opcode opcode, QByteArray payload)
        : m_opcode(opcode), m_payload(std::move(payload))
    {
    }

    Opcode opcode() const { return m_opcode; }
    QByteArray payload() const { return m_payload; }
    bool carriesData() const
    {
        return m_opcode == Binary || m_opcode == Text || m_opcode == Continuation;
    }

    // FIN set; masked with the key when one is given.
    QByteArray encode(const QByteArray &maskKey = QByteArray()) const;
    // Close 1000 without reason.
    static QByteArray normalClosure() { return QByteArray::fromHex("880203e8"); }

    enum class Parse { Frame, NeedMore, Invalid };
    // Takes the first complete frame off the front of buffer; masked and
    // unmasked frames alike.
    static Parse take(QByteArray &buffer, std::optional<WebSocketFrame> &frame);

private:
    Opcode m_opcode;
    QByteArray m_payload;
};
