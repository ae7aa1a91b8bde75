/*
 * Creates one unprivileged account inside the sandbox, hands files over to it, and lets the test
 * process take its ids for the length of a scope. The ids are looked up by name at each call, so
 * ensure() has to succeed first: until the account exists, uid() and gid() return -1 and
 * ScopedUserIds drops nothing.
 */
#include "TestUser.h"

#include "NamespaceSandbox.h"

#include <QDirIterator>
#include <QFile>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvoran::test {

namespace {
const char userName[] = "kelvoran-test";
}

bool TestUser::ensure()
{
    if (!NamespaceSandbox::active())
        return false;
    // useradd fails for a name that exists, so an account made by an earlier call counts as
    // success.
    if (getpwnam(userName))
        return true;
    return NamespaceSandbox::run("useradd",
               { "--no-create-home", "--home-dir", "/nonexistent", "--user-group", "--shell",
                   "/usr/sbin/nologin", userName })
        == 0;
}

QString TestUser::name()
{
    return QString::fromLatin1(userName);
}

uid_t TestUser::uid()
{
    const passwd *entry = getpwnam(userName);
    return entry ? entry->pw_uid : uid_t(-1);
}

gid_t TestUser::gid()
{
    const passwd *entry = getpwnam(userName);
    return entry ? entry->pw_gid : gid_t(-1);
}

QProcessEnvironment TestUser::sudoEnvironment()
{
    return sudoEnvironment(uid(), gid());
}

QProcessEnvironment TestUser::sudoEnvironment(uid_t uid, gid_t gid)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SUDO_UID"), QString::number(uid));
    environment.insert(QStringLiteral("SUDO_GID"), QString::number(gid));
    // The kernel lets no one without CAP_SYS_PTRACE trace a process whose
    // saved user id is root and real one is not, and the leak check must
    // trace it; memory errors are still caught.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

bool TestUser::own(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    return chown(name.constData(), uid(), gid()) == 0 && chmod(name.constData(), 0755) == 0;
}

bool TestUser::ownTree(const QString &path)
{
    bool owned = own(path);
    QDirIterator it(
        path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // own() stands before the && so that it still runs for the entries after a failed one; a
    // single failure makes the result false.
    while (it.hasNext())
        owned = own(it.next()) && owned;
    return owned;
}

ScopedUserIds::ScopedUserIds() : ScopedUserIds(TestUser::uid(), TestUser::gid()) { }

ScopedUserIds::ScopedUserIds(uid_t uid, gid_t gid)
{
    if (uid == uid_t(-1) || geteuid() != 0)
        return;
    // The groups go first, as changing them needs the effective root id that the last call gives
    // up. The saved ids of 0 are what lets the destructor become root again.
    m_dropped
        = setgroups(1, &gid) == 0 && setresgid(gid, gid, 0) == 0 && setresuid(uid, uid, 0) == 0;
}

ScopedUserIds::~ScopedUserIds()
{
    // The reverse order: the user id comes back first, through the saved 0, and brings the
    // privilege the two group calls need. If a step fails the process ends, rather than go on with
    // mixed ids.
    if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 || setgroups(0, nullptr) != 0)
        abort();
}

bool ScopedUserIds::isDropped() const
{
    return m_dropped;
}

} // namespace kelvoran::test
