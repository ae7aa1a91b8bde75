#include "ScopedRoot.h"

#include <cstdlib>
#include <unistd.h>

namespace kelvoran::test {

// Real ids too: tools such as iptables refuse a caller whose real id is not root.
ScopedRoot::ScopedRoot()
{
    getresuid(&m_uid[0], &m_uid[1], &m_uid[2]);
    getresgid(&m_gid[0], &m_gid[1], &m_gid[2]);
    if (m_uid[1] != 0 && (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0))
        abort();
}

ScopedRoot::~ScopedRoot()
{
    if (m_uid[1] != 0
        && (setresgid(m_gid[0], m_gid[1], m_gid[2]) != 0
            || setresuid(m_uid[0], m_uid[1], m_uid[2]) != 0))
        abort();
}

} // namespace kelvoran::test
