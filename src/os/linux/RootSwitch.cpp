#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// setresuid and setresgid with -1 for the ids that stay, as raw system calls:
// they act on the calling thread only. -1 and errno on failure, as the
// library's seteuid and setegid answer.
int setEffectiveUserId(uid_t uid)
{
    return int(syscall(SYS_setresuid, uid_t(-1), uid, uid_t(-1)));
}

int setEffectiveGroupId(gid_t gid)
{
    return int(syscall(SYS_setresgid, gid_t(-1), gid, gid_t(-1)));
}

} // namespace

bool raiseEffectiveIds()
{
    // The user id first: changing the group needs root. A failure is logged
    // and answered; work that goes on anyway runs with the user's ids and
    // fails as the user would.
    const int uidResult = setEffectiveUserId(0);
    if (uidResult != 0)
        qWarning() << "seteuid() failed, returned code: " << uidResult;
    const int gidResult = setEffectiveGroupId(0);
    if (gidResult != 0)
        qWarning() << "setegid() failed, returned code: " << gidResult;
    return uidResult == 0 && gidResult == 0;
}

void lowerEffectiveIds()
{
    // The group first, while the user id is still root. Going on after a
    // failed drop would run the user's work as root, so the process ends at
    // once, with no clean-up that could run as root.
    if (setEffectiveGroupId(getgid()) != 0 || setEffectiveUserId(getuid()) != 0) {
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
