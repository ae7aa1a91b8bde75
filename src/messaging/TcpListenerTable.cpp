/*
 * Finds which users own the listening TCP sockets that would accept a connection to a given
 * address and port, by reading the kernel's text tables for IPv4 and IPv6. Each call reads both
 * tables afresh, and a table that cannot be opened is passed over.
 */
#include "messaging/TcpListenerTable.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace {

constexpr char listenState[] = "0A";

// The kernel writes an address as words of four bytes in the machine's
// order, each as eight hexadecimal digits.
QHostAddress addressFromTable(const QByteArray &hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    // Four bytes make an IPv4 address and sixteen an IPv6 one; any other length gives a null
    // address.
    if (bytes.size() != 4 && bytes.size() != 16)
        return {};
    for (int word = 0; word < bytes.size(); word += 4)
        std::reverse(bytes.begin() + word, bytes.begin() + word + 4);
    if (bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
}

} // namespace

TcpListenerTable::TcpListenerTable(const QString &tables) : m_tables(tables) { }

QList<uid_t> TcpListenerTable::ownersFor(const QHostAddress &address, quint16 port) const
{
    QList<uid_t> owners;
    for (const char *table : { "tcp", "tcp6" }) {
        QFile file(m_tables + QLatin1Char('/') + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column titles.
        file.readLine();
        while (!file.atEnd()) {
            // sl, local address:port, remote, state, queues, timer, retransmits, uid, ...
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8 || fields.at(3) != listenState)
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            // The port is hexadecimal too: "1F90" is 8080.
            if (local.size() != 2 || local.at(1).toUShort(nullptr, 16) != port)
                continue;
            const QHostAddress bound = addressFromTable(local.at(0));
            const bool takes = bound == QHostAddress(QHostAddress::AnyIPv4)
                || bound == QHostAddress(QHostAddress::AnyIPv6)
                || bound.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
            if (takes)
                owners.append(uid_t(fields.at(7).toUInt()));
        }
    }
    return owners;
}
