#include "os/linux/UserChildProcess.h"

#include "os/linux/ResourceLimits.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The groups the user database gives the user; only the primary group when
// the user has no entry there.
std::vector<gid_t> userGroups(uid_t uid, gid_t gid)
{
    const passwd *user = getpwuid(uid);
    if (!user)
        return { gid };
    int count = 16;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(user->pw_name, gid, groups.data(), &count) < 0)
        groups.resize(size_t(count));
    groups.resize(size_t(count));
    return groups;
}

bool hasOnly(uid_t uid, gid_t gid)
{
    uid_t realUid, effectiveUid, savedUid;
    gid_t realGid, effectiveGid, savedGid;
    return getresuid(&realUid, &effectiveUid, &savedUid) == 0
        && getresgid(&realGid, &effectiveGid, &savedGid) == 0 && realUid == uid
        && effectiveUid == uid && savedUid == uid && realGid == gid && effectiveGid == gid
        && savedGid == gid;
}

} // namespace

UserChildProcess::UserChildProcess()
    // The real ids are the invoking user's; only the effective ids are
    // raised around privileged work.
    : m_uid(getuid()), m_gid(getgid()), m_groups(userGroups(m_uid, m_gid))
{
}

void UserChildProcess::setupChildProcess()
{
    // Async-signal-safe: runs in the child between fork and exec. Root is
    // regained from the saved id first, as changing the groups needs it;
    // without a saved root the groups stay the process's own, which are the
    // user's. The user id goes last, since it takes the right to change ids.
    const bool root = geteuid() == 0 || seteuid(0) == 0;
    if (root && setgroups(m_groups.size(), m_groups.data()) != 0)
        _exit(127);
    if (setresgid(m_gid, m_gid, m_gid) != 0 || setresuid(m_uid, m_uid, m_uid) != 0
        || !hasOnly(m_uid, m_gid))
        _exit(127);
    // The client's limits are root's; the user's programs run under hers.
    ResourceLimits::restoreUsersOwn();
}
