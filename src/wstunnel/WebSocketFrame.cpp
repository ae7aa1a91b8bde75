/*
 * Converts between frames and the bytes on the wire. Encoding writes the shortest length form and
 * masks on request; parsing takes one frame at a time off a receive buffer that may end anywhere.
 * Until a frame is complete the buffer stays unchanged, so the caller can append more bytes and
 * try again.
 */
#include "wstunnel/WebSocketFrame.h"

#include <QtEndian>

QByteArray WebSocketFrame::encode(const QByteArray &maskKey) const
{
    QByteArray frame;
    frame.append(char(0x80 | m_opcode));
    const quint8 maskBit = maskKey.isEmpty() ? 0 : 0x80;
    const qint64 size = m_payload.size();
    // Up to 125 the length fits the second byte; 126 and 127 there announce two or eight length
    // bytes in network order. A payload of 300 bytes is written as 126, 01, 2C.
    if (size < 126) {
        frame.append(char(maskBit | size));
    } else if (size <= 0xffff) {
        frame.append(char(maskBit | 126));
        char length[2];
        qToBigEndian(quint16(size), length);
        frame.append(length, 2);
    } else {
        frame.append(char(maskBit | 127));
        char length[8];
        qToBigEndian(quint64(size), length);
        frame.append(length, 8);
    }
    if (maskKey.isEmpty())
        return frame + m_payload;
    // A key that is given must have at least 4 bytes, as the loop below indexes the first four.
    frame.append(maskKey.left(4));
    QByteArray masked = m_payload;
    for (int i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ maskKey[i % 4]);
    return frame + masked;
}

WebSocketFrame::Parse WebSocketFrame::take(QByteArray &buffer, std::optional<WebSocketFrame> &frame)
{
    if (buffer.size() < 2)
        return Parse::NeedMore;
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    // Extensions are never negotiated, and every frame is sent whole.
    if ((bytes[0] & 0x70) != 0)
        return Parse::Invalid;
    const auto opcode = Opcode(bytes[0] & 0x0f);
    const bool masked = bytes[1] & 0x80;
    qint64 size = bytes[1] & 0x7f;
    int header = 2;
    if (size == 126) {
        if (buffer.size() < 4)
            return Parse::NeedMore;
        size = qFromBigEndian<quint16>(bytes + 2);
        header = 4;
    } else if (size == 127) {
        if (buffer.size() < 10)
            return Parse::NeedMore;
        const quint64 wide = qFromBigEndian<quint64>(bytes + 2);
        // Compared while still unsigned: a length with the top bit set would turn negative in
        // qint64 and pass the test below.
        if (wide >= quint64(maximumPayload))
            return Parse::Invalid;
        size = qint64(wide);
        header = 10;
    }
    if (size >= maximumPayload)
        return Parse::Invalid;
    // Opcodes from 8 up are control frames, which the protocol limits to 125 bytes and forbids to
    // fragment.
    if (opcode >= Close && (size > 125 || !(bytes[0] & 0x80)))
        return Parse::Invalid;
    const int keySize = masked ? 4 : 0;
    // A masked frame of 5 bytes needs 2 + 4 + 5 = 11. Oversized lengths were refused above, so the
    // buffer is not left growing towards them.
    if (buffer.size() < header + keySize + size)
        return Parse::NeedMore;
    QByteArray payload = buffer.mid(header + keySize, int(size));
    if (masked) {
        const QByteArray key = buffer.mid(header, 4);
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(payload[i] ^ key[i % 4]);
    }
    buffer.remove(0, header + keySize + int(size));
    switch (opcode) {
    case Continuation:
    case Text:
    case Binary:
    case Close:
    case Ping:
    case Pong:
        frame.emplace(opcode, payload);
        return Parse::Frame;
    }
    // Reserved opcodes such as 3 or 0xB match no case and end here, after their bytes were
    // removed.
    return Parse::Invalid;
}
