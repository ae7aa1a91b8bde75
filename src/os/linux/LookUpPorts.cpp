#include "os/linux/LookUpPorts.h"

#include <QDebug>
#include <QFile>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr int portCount = 1024;
// Above the usual ephemeral range (32768-60999), else below it.
constexpr int candidates[] = { 61440, 16384 };

// The kernel's ephemeral range; the usual one when it cannot be read.
QPair<int, int> ephemeralRange()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList fields
            = QString::fromLatin1(file.readAll())
                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        bool firstOk = false;
        bool lastOk = false;
        const int first = fields.value(0).toInt(&firstOk);
        const int last = fields.value(1).toInt(&lastOk);
        if (fields.size() == 2 && firstOk && lastOk)
            return { first, last };
    }
    return { 32768, 60999 };
}

} // namespace

LookUpPorts LookUpPorts::get()
{
    static const LookUpPorts ports = [] {
        const QPair<int, int> ephemeral = ephemeralRange();
        for (const int first : candidates) {
            const int last = first + portCount - 1;
            if (last < ephemeral.first || first > ephemeral.second)
                return LookUpPorts(first, last);
        }
        // No room beside the ephemeral range: other programs' queries may
        // then share these ports now and then.
        qWarning() << "The ephemeral port range" << ephemeral.first << "-" << ephemeral.second
                   << "leaves no ports of the look-ups' own";
        return LookUpPorts(candidates[0], candidates[0] + portCount - 1);
    }();
    return ports;
}
