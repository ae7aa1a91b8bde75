#pragma once

#include <sys/types.h>

// The user's own ids in the calling thread for the life of the scope, where
// they were raised to root's: what is opened, made, renamed or removed then
// is done as she would do it herself (a link, and every directory on the
// way, followed only as far as she may follow it; a file made is hers). The
// raised ids come back when the scope ends. Where they were not raised
// nothing changes.
class UsersOwnIds {
public:
    UsersOwnIds();
    ~UsersOwnIds();
    UsersOwnIds(const UsersOwnIds &) = delete;
    UsersOwnIds &operator=(const UsersOwnIds &) = delete;

    // False when the ids could not be lowered: nothing of hers may be
    // touched then.
    bool taken() const;
    // Whether they were raised when the scope began.
    bool wereRaised() const { return m_lowered; }

private:
    bool m_lowered = false;
    uid_t m_user = 0;
    gid_t m_group = 0;
};
