#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// The framing of the single-instance protocol: one UTF-8 line per message,
// ended by "\n". Received bytes collect here until a line is complete.
class ProtocolLineBuffer {
public:
    // What the buffer holds at most; the protocol's lines are far shorter, so
    // more is a peer flooding the connection.
    static constexpr int maximumSize = 8 * 1024;

    void append(const QByteArray &bytes);

    // Takes the next complete line, trimmed (so "\r\n" ends a line too) and cut
    // at a NUL byte. False while no complete line is buffered.
    bool takeLine(QString *line);

    // Reads everything the device has and hands each line it completes to
    // handleLine, in order. False, with nothing handed on and the buffer
    // emptied, when the unfinished bytes and the read together exceed
    // maximumSize: the caller drops the connection.
    bool readLines(QIODevice &device, const std::function<void(const QString &)> &handleLine);

    // The bytes that send one line: its text up to a NUL byte, then "\n".
    static QByteArray encode(const QString &text);

private:
    QByteArray m_buffer;
    // Where the lines not yet taken start: taking a line moves no bytes.
    int m_start = 0;
};
