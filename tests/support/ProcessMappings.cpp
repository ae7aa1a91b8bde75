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
        if (match.hasMatch() && !files.contains(match.captured(1)))
            files << match.captured(1);
    }
    return files;
}

QStringList ProcessMappings::openGlDrivers(const QStringList &files)
{
    static const QRegularExpression driver(QStringLiteral("/libGLX_[^/]+$|_dri\\.so$"));
    return files.filter(driver);
}

} // namespace kelvoran::test
