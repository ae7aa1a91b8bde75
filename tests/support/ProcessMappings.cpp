/*
 * Reads a process's text files under /proc line by line to find its mapped files and resident
 * memory, and picks OpenGL drivers out of such a file list by name.
 */
#include "ProcessMappings.h"

#include <QFile>
#include <QRegularExpression>

namespace kelvoran::test {

QStringList ProcessMappings::files(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    // address, permissions, offset, device, inode, then the path after padding
    static const QRegularExpression entry(QStringLiteral("^(?:\\S+\\s+){5}(/.*)$"));
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line));
        // One library is usually mapped in several pieces, hence the duplicate check; anonymous
        // memory and entries such as [heap] have no path starting with a slash.
        if (match.hasMatch() && !files.contains(match.captured(1)))
            files << match.captured(1);
    }
    return files;
}

QStringList ProcessMappings::openGlDrivers(const QStringList &files)
{
    // Matches "/usr/lib/libGLX_mesa.so.0" but not the dispatcher "/usr/lib/libGLX.so.0", which
    // lacks the underscore.
    static const QRegularExpression driver(QStringLiteral("/libGLX_[^/]+$|_dri\\.so$"));
    return files.filter(driver);
}

qint64 ProcessMappings::residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmRSS:    5120 kB", dropping the six-character label and collapsing spaces leaves
        // "5120 kB", which gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').first().toLongLong();
    }
    return 0;
}

} // namespace kelvoran::test
