#include "base/UsersOwnIds.h"

#include "base/ThreadEffectiveIds.h"

#include <cerrno>
#include <unistd.h>

UsersOwnIds::UsersOwnIds()
{
    if (!ThreadEffectiveIds::areRaised())
        return;
    m_lowered = true;
    m_user = ::geteuid();
    m_group = ::getegid();
    // The group first, while the user id may still change it.
    ThreadEffectiveIds::setGroup(::getgid());
    ThreadEffectiveIds::setUser(::getuid());
}

UsersOwnIds::~UsersOwnIds()
{
    if (!m_lowered)
        return;
    // What the scope's last call left in errno is its caller's to read.
    const int error = errno;
    ThreadEffectiveIds::setUser(m_user);
    ThreadEffectiveIds::setGroup(m_group);
    errno = error;
}

bool UsersOwnIds::taken() const
{
    return !ThreadEffectiveIds::areRaised();
}
