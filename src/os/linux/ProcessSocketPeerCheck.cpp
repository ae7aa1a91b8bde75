/*
 * Decides whether the far end of a local TCP connection is a socket of a given process. isPeerOf
 * takes the inode of the peer's socket from /proc/net/tcp, then looks for that inode among the
 * links in the process's fd directory. An unreadable table or directory, or no matching entry,
 * gives false.
 */
#include "os/linux/ProcessSocketPeerCheck.h"

#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <unistd.h>

namespace {

// An IPv4 end as the kernel's table prints it: the address in memory order
// read as a native number, then the port, both in upper-case hexadecimal.
QString tableEnd(const QHostAddress &address, quint16 port)
{
    const quint32 memoryOrder = qToBigEndian(address.toIPv4Address());
    return QStringLiteral("%1:%2")
        .arg(memoryOrder, 8, 16, QLatin1Char('0'))
        .arg(port, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

bool ProcessSocketPeerCheck::isPeerOf(const QTcpSocket &connection, qint64 processId)
{
    if (processId <= 0)
        return false;
    const QString inode = socketInode(connection);
    const bool found = !inode.isEmpty() && processHoldsSocket(processId, inode);
    if (!found)
        qDebug() << "Management connection from port" << connection.peerPort()
                 << "does not belong to the started program" << processId;
    return found;
}

QString ProcessSocketPeerCheck::socketInode(const QTcpSocket &connection)
{
    bool isIpv4 = false;
    connection.peerAddress().toIPv4Address(&isIpv4);
    if (!isIpv4)
        return QString();
    const QString peerEnd = tableEnd(connection.peerAddress(), connection.peerPort());
    const QString ourEnd = tableEnd(connection.localAddress(), connection.localPort());
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return QString();
    table.readLine(); // the header
    while (!table.atEnd()) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const QStringList fields
            = QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Inode 0 marks an entry that no open file holds any more, so there is no process to match
        // it to.
        if (fields.size() > 9 && fields.at(1) == peerEnd && fields.at(2) == ourEnd)
            return fields.at(9) == QLatin1String("0") ? QString() : fields.at(9);
    }
    return QString();
}

bool ProcessSocketPeerCheck::processHoldsSocket(qint64 processId, const QString &inode)
{
    const QString wanted = QStringLiteral("socket:[%1]").arg(inode);
    const QString directory = QStringLiteral("/proc/%1/fd").arg(processId);
    raiseEffectiveIds();
    // QDir::System is needed: the links name targets such as socket:[4711], which exist nowhere as
    // files, and dangling links are listed only with it.
    const QStringList entries
        = QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    bool found = false;
    for (const QString &entry : entries) {
        char target[64];
        const QByteArray link = QFile::encodeName(directory + QLatin1Char('/') + entry);
        // readlink adds no terminating zero, so its length bounds the comparison. A target cut at
        // 64 bytes is still longer than the wanted text and cannot match.
        const ssize_t length = readlink(link.constData(), target, sizeof target);
        if (length > 0 && QLatin1String(target, int(length)) == wanted) {
            found = true;
            // Leaves the loop and not the method, so that lowerEffectiveIds is still reached.
            break;
        }
    }
    lowerEffectiveIds();
    return found;
}
