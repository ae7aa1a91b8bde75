/*
 * Accepts a host only when it is non-empty and does not begin with a dash.
 */
#include "os/LatencyCheck.h"

bool LatencyCheck::isValidHost(const QString &host)
{
    return !host.isEmpty() && !host.startsWith(QLatin1Char('-'));
}
