/*
 * Takes and drops one exclusive lock for the whole process, with lockDescriptor as the only state:
 * it holds the locked descriptor, or -1. acquire() raises the ids around lockAsRoot(), which
 * reuses a handed-over descriptor or opens the file, checks it and locks it without waiting.
 * Closing the descriptor is what gives the lock up.
 */
#include "os/linux/MachineLock.h"

#include "os/linux/RootStateDirectory.h"
#include "os/linux/RootSwitch.h"

#include <QDebug>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char lockName[] = "backend.lock";

// Read by the termination handler, so lock-free.
std::atomic<int> lockDescriptor { -1 };
static_assert(std::atomic<int>::is_always_lock_free);

// The lock the restart handed over, while it is this directory's lock file.
int handedOverLock(int directory)
{
    const int fd = RootStateDirectory::handedOverLock();
    struct stat held { };
    struct stat named { };
    if (fd < 0)
        return -1;
    // Same device and inode means the descriptor and the name are one file. If the name has since
    // come to mean another file, a lock on the old one would keep nobody out, so it is closed and
    // the file opened anew.
    if (::fstat(fd, &held) == 0 && ::fstatat(directory, lockName, &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return fd;
    ::close(fd);
    return -1;
}

MachineLock::Outcome lockAsRoot(QString *problem)
{
    const int directory
        = RootStateDirectory::descriptorAsRoot(RootStateDirectory::Kind::Boot, problem);
    if (directory < 0)
        return MachineLock::Outcome::Unavailable;
    int fd = handedOverLock(directory);
    if (fd < 0)
        fd = ::openat(directory, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status { };
    // The effective id is root's here, so the file must be a regular one that root owns.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid()) {
        *problem = QStringLiteral("the lock file is no file of root's: ")
            + QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return MachineLock::Outcome::Unavailable;
    }
    // Of the open file, not the process: the handed-over descriptor keeps
    // it through the exec, and the clean-up's own opening of the file could
    // not take it then.
    struct flock lock { };
    // Start and length stay 0, which covers the whole file however long it grows.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // Does not wait. A handed-over descriptor that already has the lock gets it again, as both
    // belong to the same open file.
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const bool busy = errno == EAGAIN || errno == EACCES;
        if (!busy)
            *problem
                = QStringLiteral("cannot lock: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return busy ? MachineLock::Outcome::HeldElsewhere : MachineLock::Outcome::Unavailable;
    }
    // Stored only once the lock is held, so descriptor() does not show one that is merely open.
    lockDescriptor.store(fd);
    return MachineLock::Outcome::Held;
}

} // namespace

MachineLock::Outcome MachineLock::acquire()
{
    if (lockDescriptor.load() >= 0)
        return Outcome::Held;
    QString problem;
    Outcome outcome;
    {
        raiseEffectiveIds();
        outcome = lockAsRoot(&problem);
        lowerEffectiveIds();
    }
    if (!problem.isEmpty())
        qWarning().noquote() << "Machine lock: " + problem;
    return outcome;
}

void MachineLock::release()
{
    // Swapped in one step, so a second call finds -1 and cannot close a number that has since been
    // reused.
    const int fd = lockDescriptor.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

int MachineLock::descriptor()
{
    return lockDescriptor.load();
}
