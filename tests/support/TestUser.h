#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <sys/types.h>

namespace kelvoran::test {

// An unprivileged user that exists only inside the namespace sandbox's
// private /etc, for tests of the privilege model.
class TestUser {
public:
    // Creates the user on first use; false outside the sandbox.
    static bool ensure();
    static QString name();
    static uid_t uid();
    static gid_t gid();
    // Gives the user the file or directory (mode 0755), so that code running
    // with the user's ids can work in a test's scratch place.
    static bool own(const QString &path);
    // The same for a directory and everything in it.
    static bool ownTree(const QString &path);
    // The environment of a program root starts as under sudo by the user
    // (or another one): this process's, with SUDO_UID and SUDO_GID.
    static QProcessEnvironment sudoEnvironment();
    static QProcessEnvironment sudoEnvironment(uid_t uid, gid_t gid);
};

// Gives the calling test process the ids the client runs with after dropping
// root: real and effective ids are the test user's, the saved ids stay 0, and
// the groups are only the user's. Restores root when it goes away.
class ScopedUserIds {
public:
    ScopedUserIds();
    // The same for another user.
    ScopedUserIds(uid_t uid, gid_t gid);
    ~ScopedUserIds();
    ScopedUserIds(const ScopedUserIds &) = delete;
    ScopedUserIds &operator=(const ScopedUserIds &) = delete;

    bool isDropped() const;

private:
    bool m_dropped = false;
};

} // namespace kelvoran::test
