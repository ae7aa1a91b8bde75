#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What root must find again after a crash (the name servers it replaced, the
// links and routes it made) is kept in root's own directories, never in a file
// the user can write. Each directory is made 0700 and owned by the id root is
// raised to, and is opened once per process: the machine lock and every
// record are opened relative to that one descriptor (no link followed), so the
// lock and the records stay together whatever happens to the paths later.
// Each record is one file of mode 0600, replaced in one step; a record that is
// a link, not a regular file, or not root's is not read. Every record carries
// the boot it was written in. Every operation raises the effective ids itself
// and lowers them again.
class RootStateDirectory {
public:
    enum class Kind {
        // "/run/kelvoran", a tmpfs, beside the machine lock: the records of
        // what a reboot ends (routes, programs, links). A record of an
        // earlier boot is not read but removed; one without a boot (as
        // earlier versions wrote) is of this boot, as /run is emptied at boot.
        Boot,
        // "/var/lib/kelvoran", on disk: the records of the machine's files
        // root replaced, which a reboot keeps as they were, so that a start
        // or a clean-up after a power loss can still put them back.
        Persistent,
    };

    static QString path(Kind kind);

    // Nothing when the record is missing or cannot be trusted (logged).
    static std::optional<QByteArray> read(Kind kind, const QString &name);
    // False, with why in problem when one is given (the step, the file and
    // the system's words), when the whole record is not in place; the
    // record the name had before is then left as it was.
    static bool write(
        Kind kind, const QString &name, const QByteArray &content, QString *problem = nullptr);
    // True also when there was nothing to remove.
    static bool remove(Kind kind, const QString &name);

    // The process's descriptor of the directory, opened (and made when
    // missing) on first use; -1 and why in problem when it cannot be had or
    // is not root's alone. The caller's effective ids must be root's, and it
    // logs only once they are lowered again: a log written as root could
    // become root's. The descriptor stays the process's; not to be closed.
    static int descriptorAsRoot(Kind kind, QString *problem);

    // The restart into the clean-up run mode keeps the process and so its
    // directories and its lock: handOver puts them, and only them, where the
    // new image finds them (safe in a signal handler, the last step before
    // the exec); the new image takes them on its first use of either
    // directory, and handedOverLock then gives the lock once.
    static void prepareHandOver();
    static void handOver(int lock);
    static int handedOverLock();
};
