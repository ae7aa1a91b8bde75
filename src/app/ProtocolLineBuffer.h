#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

// The framing of the single-instance protocol: one UTF-8 line per message,
// ended by "\n". Received bytes collect here until a line is complete.
class ProtocolLineBuffer {
public:
    void append(const QByteArray &bytes);

    // Takes the next complete line, trimmed (so "\r\n" ends a line too) and cut
    // at a NUL byte. False while no complete line is buffered.
    bool takeLine(QString *line);

    // Reads everything the device has and hands each line it completes to
    // handleLine, in order.
    void readLines(QIODevice &device, const std::function<void(const QString &)> &handleLine);

    // The bytes that send one line: its text up to a NUL byte, then "\n".
    static QByteArray encode(const QString &text);

private:
    QByteArray m_buffer;
};
