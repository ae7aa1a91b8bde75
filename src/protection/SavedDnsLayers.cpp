/*
 * Keeps the DNS layer names in root's persistent state, one per line and in the order given. An
 * empty list is stored as no record at all, and read() answers a missing record with an empty
 * list, so the two agree. Names are checked on reading, not on writing.
 */
#include "protection/SavedDnsLayers.h"

#include "os/linux/RootStateDirectory.h"

#include <QDebug>

namespace {

const QString recordName = QStringLiteral("dns-layers");
const QStringList layerNames { QStringLiteral("start"), QStringLiteral("beforeConnect"),
    QStringLiteral("afterConnect") };

} // namespace

QStringList SavedDnsLayers::read()
{
    QStringList layers;
    const QByteArray content
        = RootStateDirectory::read(RootStateDirectory::Kind::Persistent, recordName)
              .value_or(QByteArray());
    for (const QByteArray &line : content.split('\n')) {
        const QString layer = QString::fromUtf8(line);
        // Empty lines pass without a warning because write() ends the record with a newline:
        // "start\n" splits into "start" and an empty piece.
        if (layerNames.contains(layer))
            layers.append(layer);
        else if (!line.isEmpty())
            qWarning() << "DNS layer record: ignoring an entry that is no layer";
    }
    return layers;
}

bool SavedDnsLayers::write(const QStringList &layers, QString *problem)
{
    if (layers.isEmpty()) {
        if (RootStateDirectory::remove(RootStateDirectory::Kind::Persistent, recordName))
            return true;
        // remove() is not handed problem, so the reason has to be put together here.
        if (problem)
            *problem = QStringLiteral("cannot remove the record ") + recordName;
        return false;
    }
    return RootStateDirectory::write(RootStateDirectory::Kind::Persistent, recordName,
        layers.join(QLatin1Char('\n')).toUtf8() + '\n', problem);
}
