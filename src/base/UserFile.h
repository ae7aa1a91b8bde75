#pragma once

#include <QByteArray>
#include <QString>
#include <fcntl.h>
#include <optional>

// The one way a process keeping root's saved id opens a file it did not make
// itself: the user's files (her settings, its key, the provider's lists she
// keeps, her log, the record of her private directory) and root's own
// records. One set of rules for all of them:
// - no wait: a FIFO or a device is opened without blocking and refused;
// - the user's file is opened with her ids, whatever the calling thread was
//   raised to, so it reaches what any program of hers reaches; a link is
//   followed then, as her programs follow it, except at the last step where
//   the thread's ids were raised;
// - root's own file is opened with root's ids and never through a link;
// - only a regular file, of the owner the rules name, with one link where
//   the owner counts, and of at most a bound.
// A refusal names the real reason in words she can act on ("it is a FIFO"),
// never a path of the program's own.
class UserFile {
public:
    static constexpr qint64 maximumSize = 4 * 1024 * 1024;

    enum class Owner {
        // Whoever owns it: read with her ids, it is what she may read.
        Anyone,
        // The user's own (the real user id): a file of another owner, or
        // one with a second hard link, which could be another's file, is
        // refused.
        User,
        // Root's own file, opened with the thread's raised ids: root's, one
        // link, never a symbolic link.
        Root,
    };
    enum class Access {
        Read,
        // Written at its end, made (0600) when missing.
        Append,
    };
    struct Rules {
        Owner owner = Owner::Anyone;
        Access access = Access::Read;
        qint64 bound = maximumSize;
        // The path is taken relative to this open directory (AT_FDCWD: the
        // working directory).
        int directory = AT_FDCWD;
        // False: a link at the last step is refused even with her ids.
        bool followLinks = true;
    };

    // The open descriptor, which the caller closes; or -1 and why in
    // problem, which stays empty when the file is simply not there.
    static int open(const QString &path, const Rules &rules, QString *problem);
    // Why the open descriptor may not be used by the rules; empty when it may.
    static QString problem(int descriptor, const Rules &rules);
    // The whole content of the file, or nothing and why in problem (empty
    // when the file is not there).
    static std::optional<QByteArray> read(
        const QString &path, QString *problem, const Rules &rules);
    // By the default rules: anyone's file, at most maximumSize.
    static std::optional<QByteArray> read(const QString &path, QString *problem);
    // The same, with a refusal logged as a warning "<path>: <why>" rather
    // than handed back.
    static std::optional<QByteArray> readOrWarn(const QString &path);
    // What an open descriptor holds, up to the bound: nothing and why in
    // problem when there is more, or the read fails.
    static std::optional<QByteArray> readAll(int descriptor, qint64 bound, QString *problem);
};
