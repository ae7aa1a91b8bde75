#include "os/linux/readRoutes4.h"

#include <QFile>
#include <QList>
#include <QtEndian>

namespace {

const quint32 routeUp = 0x0001;

enum Column { Iface = 0, Destination = 1, Gateway = 2, Flags = 3, Metric = 6, Mask = 7, Count = 8 };

// The address columns hold the four bytes in network order printed as one
// little-endian number: 192.0.2.0 is 000200C0.
bool parseAddressColumn(const QByteArray &text, quint32 *hostOrder)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    *hostOrder = qbswap(value);
    return ok;
}

bool parseLine(const QByteArray &line, Route4Entry *entry)
{
    const QList<QByteArray> columns = line.simplified().split(' ');
    if (columns.size() < Count)
        return false;
    quint32 destination = 0;
    quint32 gateway = 0;
    quint32 mask = 0;
    bool flagsOk = false;
    bool metricOk = false;
    const quint32 flags = columns.at(Flags).toUInt(&flagsOk, 16);
    const quint32 metric = columns.at(Metric).toUInt(&metricOk, 10);
    if (!parseAddressColumn(columns.at(Destination), &destination)
        || !parseAddressColumn(columns.at(Gateway), &gateway)
        || !parseAddressColumn(columns.at(Mask), &mask) || !flagsOk || !metricOk
        || !(flags & routeUp))
        return false;
    *entry = Route4Entry(QString::fromLatin1(columns.at(Iface)), QHostAddress(destination), mask,
        QHostAddress(gateway), metric, false);
    return true;
}

} // namespace

Routes4 readRoutes4(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Routes4();
    // Files under /proc report a size of 0, so read to the end instead of
    // asking for the size.
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeFirst(); // the column header
    QList<Route4Entry> entries;
    for (const QByteArray &line : qAsConst(lines)) {
        Route4Entry entry;
        if (parseLine(line, &entry))
            entries.append(entry);
    }
    return Routes4(entries);
}
