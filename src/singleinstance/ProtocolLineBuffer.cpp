/*
 * Splits a byte stream into lines and builds the bytes of a line to send. readLines() fills
 * m_buffer through append() and empties it through takeLine(); an unfinished rest stays for the
 * next call.
 */
#include "singleinstance/ProtocolLineBuffer.h"

#include <QDebug>
#include <QIODevice>

namespace {

QByteArray cutAtNul(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

} // namespace

void ProtocolLineBuffer::append(const QByteArray &bytes)
{
    // Taken lines are removed here, once per read, instead of once per line.
    m_buffer.remove(0, m_start);
    m_start = 0;
    m_buffer.append(bytes);
}

bool ProtocolLineBuffer::takeLine(QString *line)
{
    const int end = m_buffer.indexOf('\n', m_start);
    if (end < 0)
        return false;
    const QByteArray bytes = m_buffer.mid(m_start, end - m_start).trimmed();
    m_start = end + 1;
    *line = QString::fromUtf8(cutAtNul(bytes));
    return true;
}

bool ProtocolLineBuffer::readLines(
    QIODevice &device, const std::function<void(const QString &)> &handleLine)
{
    // Read no further than one byte past the bound.
    while (device.bytesAvailable() > 0 && m_buffer.size() - m_start <= maximumSize)
        append(device.read(maximumSize + 1 - (m_buffer.size() - m_start)));
    // With 100 bytes pending, at most 8192 + 1 - 100 = 8093 are read; the total of 8193 then shows
    // the excess, even if complete lines are among them.
    if (m_buffer.size() - m_start > maximumSize) {
        qWarning() << "Dropping a connection that sent more than" << maximumSize << "bytes at once";
        m_buffer.clear();
        m_start = 0;
        return false;
    }
    QString line;
    while (takeLine(&line))
        handleLine(line);
    return true;
}

QByteArray ProtocolLineBuffer::encode(const QString &text)
{
    // The text must hold no "\n" itself, or the receiver sees two messages.
    return cutAtNul(text.toUtf8()) + '\n';
}
