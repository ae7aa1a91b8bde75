#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <unistd.h>

namespace {

void setEffectiveIds(uid_t uid, gid_t gid)
{
    // Each call is made whatever the other returned; a failure is only logged
    // and the work that follows runs with the ids in force.
    const int uidResult = seteuid(uid);
    if (uidResult != 0)
        qWarning() << "seteuid() failed, returned code: " << uidResult;
    const int gidResult = setegid(gid);
    if (gidResult != 0)
        qWarning() << "setegid() failed, returned code: " << gidResult;
}

} // namespace

void raiseEffectiveIds()
{
    setEffectiveIds(0, 0);
}

void lowerEffectiveIds()
{
    setEffectiveIds(getuid(), getgid());
}

void switchToRoot()
{
    qDebug() << "switching to root";
    raiseEffectiveIds();
}

void dropRoot()
{
    qDebug() << "dropping root";
    lowerEffectiveIds();
}
