/*
 * Cuts a byte stream into text lines and builds the bytes of an outgoing line; both directions
 * drop whatever follows a NUL.
 */
#include "app/ProtocolLineBuffer.h"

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
    m_buffer.append(bytes);
}

bool ProtocolLineBuffer::takeLine(QString *line)
{
    const int end = m_buffer.indexOf('\n');
    if (end < 0)
        return false;
    const QByteArray bytes = m_buffer.left(end).trimmed();
    // Removes the newline too and keeps the rest: "a\nb" gives "a" and leaves "b" waiting for its
    // own newline.
    m_buffer.remove(0, end + 1);
    *line = QString::fromUtf8(cutAtNul(bytes));
    return true;
}

void ProtocolLineBuffer::readLines(
    QIODevice &device, const std::function<void(const QString &)> &handleLine)
{
    for (QByteArray bytes = device.readAll(); !bytes.isEmpty(); bytes = device.readAll())
        append(bytes);
    QString line;
    while (takeLine(&line))
        handleLine(line);
}

QByteArray ProtocolLineBuffer::encode(const QString &text)
{
    return cutAtNul(text.toUtf8()) + '\n';
}
