#include "base/ThreadEffectiveIds.h"

#include <sys/syscall.h>
#include <unistd.h>

int ThreadEffectiveIds::setUser(uid_t user)
{
    return int(::syscall(SYS_setresuid, uid_t(-1), user, uid_t(-1)));
}

int ThreadEffectiveIds::setGroup(gid_t group)
{
    return int(::syscall(SYS_setresgid, gid_t(-1), group, gid_t(-1)));
}

bool ThreadEffectiveIds::areRaised()
{
    // getuid and the rest are system calls: this thread's own ids.
    return ::geteuid() != ::getuid() || ::getegid() != ::getgid();
}
