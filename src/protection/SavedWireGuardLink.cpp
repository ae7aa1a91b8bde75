/*
 * Keeps one link name as a single line in root's state and checks it on the way back, so that a
 * damaged record does not name a link to act on.
 */
#include "protection/SavedWireGuardLink.h"

#include "base/isValidLinkName.h"
#include "os/linux/RootStateDirectory.h"

#include <QDebug>

namespace {

const QString recordName = QStringLiteral("wireguard-link");

} // namespace

QString SavedWireGuardLink::read()
{
    const QString name
        = QString::fromUtf8(RootStateDirectory::read(RootStateDirectory::Kind::Boot, recordName)
                                .value_or(QByteArray())
                                .trimmed());
    // An empty name is the ordinary case of no record and needs no warning. A malformed one also
    // ends up as empty, so callers have a single case to handle.
    if (name.isEmpty() || isValidLinkName(name))
        return name;
    qWarning() << "WireGuard link record: ignoring a malformed name";
    return QString();
}

bool SavedWireGuardLink::write(const QString &name, QString *problem)
{
    // The name is not checked here, so pass a valid one: read() turns down anything else.
    return RootStateDirectory::write(
        RootStateDirectory::Kind::Boot, recordName, name.toUtf8() + '\n', problem);
}

void SavedWireGuardLink::clear()
{
    RootStateDirectory::remove(RootStateDirectory::Kind::Boot, recordName);
}
