#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A file of the user's that a process keeping root's saved id reads (her
// settings, the provider's lists she keeps): opened without following a
// link and without waiting on anything (a FIFO, a device), and read only
// when it is a regular file of at most a bound, since she may replace it at
// any moment.
class UserFile {
public:
    static constexpr qint64 maximumSize = 4 * 1024 * 1024;

    // The descriptor, or -1 with errno set (ELOOP for a link).
    static int open(const QString &path);
    // Empty when the file descriptor has open may be read, else why not.
    static QString problem(int descriptor, qint64 bound = maximumSize);
    // The whole content, or nothing. Why it was refused goes to problem (a
    // link, the kind of file, its size and the bound, a failed read); it
    // stays empty when the file cannot be opened, which the caller reports
    // in its own words.
    static std::optional<QByteArray> read(
        const QString &path, QString *problem, qint64 bound = maximumSize);
    // The same, with a refusal logged as a warning "<path>: <why>" rather
    // than handed back.
    static std::optional<QByteArray> readOrWarn(const QString &path);
};
