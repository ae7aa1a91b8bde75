/*
 * Answers from the effective capability mask the kernel reports for this process; a mask that
 * can't be found counts as no.
 */
#include "mayRaiseHardLimits.h"

#include <QFile>
#include <linux/capability.h>

namespace kelvoran::test {

bool mayRaiseHardLimits()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The mask is hexadecimal after the 7-character label.
        if (line.startsWith("CapEff:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << CAP_SYS_RESOURCE);
    }
    return false;
}

} // namespace kelvoran::test
