#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What root must find again after a crash (the name servers it replaced, the
// links and routes it made) is kept in root's own directory, never in a file
// the user can write. The directory is "/run/kelvoran", made 0700 and owned
// by the id root is raised to; it goes with a reboot, as does all it records.
// Each record is one file of mode 0600, replaced in one step; a record that is
// a link, not a regular file, or not root's is not read. Every operation
// raises the effective ids itself and lowers them again.
class RootStateDirectory {
public:
    static QString path();

    // Nothing when the record is missing or cannot be trusted (logged).
    static std::optional<QByteArray> read(const QString &name);
    static bool write(const QString &name, const QByteArray &content);
    // True also when there was nothing to remove.
    static bool remove(const QString &name);

    // A descriptor of the directory, made when missing; -1 and why in problem
    // when it cannot be had or is not root's alone. The caller's effective
    // ids must be root's, and it logs only once they are lowered again: a
    // log written as root could become root's. The caller closes it.
    static int openAsRoot(QString *problem);
};
