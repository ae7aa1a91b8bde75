#include "privileges/dropPrivileges.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The user the program acts for: the real user, or when that is root the
// user that sudo or pkexec names.
int invokingUid()
{
    const int real = static_cast<int>(getuid());
    if (real > 0)
        return real;
    const int sudoUid = intFromEnvironment("SUDO_UID");
    return sudoUid >= 0 ? sudoUid : intFromEnvironment("PKEXEC_UID");
}

// The login name of a user id; empty when it has no password entry.
QByteArray loginName(int uid)
{
    const passwd *entry = uid >= 0 ? getpwuid(static_cast<uid_t>(uid)) : nullptr;
    return entry ? QByteArray(entry->pw_name) : QByteArray();
}

int invokingGid()
{
    const int real = static_cast<int>(getgid());
    if (real > 0)
        return real;
    const int sudoGid = intFromEnvironment("SUDO_GID");
    if (sudoGid > 0)
        return sudoGid;
    // Without a group of its own the whole program, and every program it
    // starts as the user, would keep root's group.
    const int uid = invokingUid();
    if (uid > 0) {
        if (const passwd *entry = getpwuid(static_cast<uid_t>(uid)))
            return static_cast<int>(entry->pw_gid);
    }
    return sudoGid;
}

// Replaces root's supplementary groups with the user's; needs root.
void setGroupsOfInvokingUser(gid_t gid)
{
    const int uid = invokingUid();
    if (uid <= 0 || geteuid() != 0)
        return;
    const QByteArray name = loginName(uid);
    const int result = name.isEmpty() ? setgroups(1, &gid) : initgroups(name.constData(), gid);
    if (result != 0)
        qWarning() << "Could not set the groups of the invoking user:" << strerror(errno);
}

void setUserEnvironment()
{
    const passwd *entry = getpwuid(getuid());
    if (!entry) {
        qDebug() << "Can not determine users login name. Leaving environment variables alone. "
                    "User might not be able to open links.";
        return;
    }
    const QByteArray name(entry->pw_name);
    const QByteArray home(entry->pw_dir);
    qDebug() << "Setting USER, USERNAME and LOGNAME to " << QString::fromLocal8Bit(name);
    qputenv("USER", name);
    qputenv("USERNAME", name);
    qputenv("LOGNAME", name);
    qDebug() << "Setting HOME to " << QString::fromLocal8Bit(home);
    qputenv("HOME", home);
}

// What the kernel says the process now is, for the log of a support case.
void logIdentity()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:") || line.startsWith("Gid:") || line.startsWith("Groups:"))
            qDebug().noquote() << "Process identity:" << QString::fromLatin1(line.simplified());
    }
}

bool isDroppedTo(int uid, int gid)
{
    uid_t realUid, effectiveUid, savedUid;
    gid_t realGid, effectiveGid, savedGid;
    if (getresuid(&realUid, &effectiveUid, &savedUid) != 0
        || getresgid(&realGid, &effectiveGid, &savedGid) != 0)
        return false;
    const bool userDropped = realUid == static_cast<uid_t>(uid)
        && effectiveUid == static_cast<uid_t>(uid) && savedUid == 0;
    const bool groupDropped = gid <= 0
        || (realGid == static_cast<gid_t>(gid) && effectiveGid == static_cast<gid_t>(gid)
            && savedGid == 0);
    return userDropped && groupDropped;
}

} // namespace

int intFromEnvironment(const char *name)
{
    bool ok = false;
    const int value = qgetenv(name).toInt(&ok, 10);
    return ok ? value : -1;
}

void setGidToInvokingUser()
{
    const int gid = invokingGid();
    if (gid <= 0) {
        qDebug() << "GID no changed";
        return;
    }
    setGroupsOfInvokingUser(static_cast<gid_t>(gid));
    qDebug() << "setting gid to " << gid;
    // Real first, then effective: the saved id stays root.
    int result = setregid(static_cast<gid_t>(gid), static_cast<gid_t>(-1));
    if (result != 0)
        qWarning() << "setregid() failed, returned code: " << result;
    result = setregid(static_cast<gid_t>(-1), static_cast<gid_t>(gid));
    if (result != 0)
        qWarning() << "setregid() failed, returned code: " << result;
}

void setUidToInvokingUser()
{
    const int uid = invokingUid();
    if (uid <= 0) {
        qDebug() << "UID no changed";
        return;
    }
    qDebug() << "setting uid to " << uid;
    // Real first, then effective: the saved id stays root.
    int result = setreuid(static_cast<uid_t>(uid), static_cast<uid_t>(-1));
    if (result != 0)
        qWarning() << "setreuid() failed, returned code: " << result;
    result = setreuid(static_cast<uid_t>(-1), static_cast<uid_t>(uid));
    if (result != 0)
        qWarning() << "setreuid() failed, returned code: " << result;
}

bool dropPrivileges()
{
    const bool startedAsRoot = geteuid() == 0;
    const int uid = invokingUid();
    const int gid = invokingGid();

    setGidToInvokingUser();
    setUidToInvokingUser();
    setUserEnvironment();
    logIdentity();

    if (!startedAsRoot || uid <= 0 || isDroppedTo(uid, gid))
        return true;
    qCritical() << "Could not give the process the invoking user's ids" << uid << gid
                << "with root kept as saved id; not going on as root.";
    return false;
}
