#include "os/linux/RootSwitch.h"

#include "base/ThreadEffectiveIds.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <unistd.h>

bool raiseEffectiveIds()
{
    // The user id first: changing the group needs root. A failure is logged
    // and answered; work that goes on anyway runs with the user's ids and
    // fails as the user would.
    const int uidResult = ThreadEffectiveIds::setUser(0);
    if (uidResult != 0)
        qWarning() << "seteuid() failed, returned code: " << uidResult;
    const int gidResult = ThreadEffectiveIds::setGroup(0);
    if (gidResult != 0)
        qWarning() << "setegid() failed, returned code: " << gidResult;
    return uidResult == 0 && gidResult == 0;
}

void lowerEffectiveIds()
{
    // The group first, while the user id is still root. Going on after a
    // failed drop would run the user's work as root, so the process ends at
    // once, with no clean-up that could run as root.
    if (ThreadEffectiveIds::setGroup(getgid()) != 0 || ThreadEffectiveIds::setUser(getuid()) != 0) {
        qCritical().noquote() << "Could not drop root, ending at once:" << strerror(errno);
        _exit(1);
    }
}

void switchToRoot()
{
    qDebug() << "switching to root";
    raiseEffectiveIds();
}

void dropRoot()
{
    // Logged once the ids are the user's again: a line logged as root could
    // leave a log file to root.
    lowerEffectiveIds();
    qDebug() << "dropping root";
}
