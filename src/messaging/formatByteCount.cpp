#include "messaging/formatByteCount.h"

#include <cmath>

QString formatByteCount(quint64 count)
{
    if (count < 1024)
        return QString::number(count) + QStringLiteral(" B");
    const double value = double(count);
    int power = int(std::log(value) / std::log(1024.0));
    // The logarithm may land just below a whole power of 1024.
    if (std::pow(1024.0, power + 1) <= value)
        ++power;
    return QString::asprintf("%.3f %ciB", value / std::pow(1024.0, power), "KMGTPE"[power - 1]);
}
