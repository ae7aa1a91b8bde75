#pragma once

#include <sys/types.h>

namespace kelvoran::test {

// Makes the process root (real and effective ids) while it lives, for a tool
// or probe that needs it, and gives the dropped user's ids back; nothing of
// the engine runs in between unless the event loop does.
class ScopedRoot {
public:
    ScopedRoot();
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot &) = delete;
    ScopedRoot &operator=(const ScopedRoot &) = delete;

private:
    uid_t m_uid[3];
    gid_t m_gid[3];
};

} // namespace kelvoran::test
