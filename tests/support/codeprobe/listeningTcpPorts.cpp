/*
 * Finds a process's listening ports by joining two views in /proc: the socket inodes its
 * descriptors link to, and the TCP tables, which cover its whole network namespace. The inode is
 * what tells the process's own listeners from those of its neighbours.
 */
#include "listeningTcpPorts.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <unistd.h>

namespace kelvoran::test {

namespace {

// The inodes of the process's sockets, which its descriptors link to as
// "socket:[inode]".
QSet<QByteArray> socketInodes(const QString &descriptors)
{
    QSet<QByteArray> inodes;
    for (const QString &descriptor :
        QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(descriptors + "/" + descriptor);
        const ssize_t length = readlink(link.constData(), target, sizeof(target) - 1);
        // readlink gives -1 for a descriptor closed since the listing; the text is then empty and
        // matches nothing.
        const QByteArray text(target, length > 0 ? int(length) : 0);
        // In "socket:[1234]", 13 characters, this takes 4 from position 8: "1234".
        if (text.startsWith("socket:[") && text.endsWith(']'))
            inodes.insert(text.mid(8, text.size() - 9));
    }
    return inodes;
}

} // namespace

QList<quint16> listeningTcpPorts(const QString &process)
{
    const QString proc = "/proc/" + process;
    const QSet<QByteArray> inodes = socketInodes(proc + "/fd");
    QList<quint16> ports;
    for (const char *table : { "/net/tcp", "/net/tcp6" }) {
        QFile file(proc + table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st ... inode", the address as
        // hexadecimal ADDRESS:PORT; state 0A is LISTEN.
        for (const QByteArray &line : file.readAll().split('\n').mid(1)) {
            // Collapsing the padding gives each field a fixed index. A local address of
            // "0100007F:1F90" yields port 8080.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[3] == "0A" && inodes.contains(fields[9]))
                ports.append(
                    quint16(fields[1].mid(fields[1].lastIndexOf(':') + 1).toUInt(nullptr, 16)));
        }
    }
    return ports;
}

} // namespace kelvoran::test
