#include "TestTime.h"

#include <cmath>
#include <limits>

namespace kelvoran::test {

double timeFactor()
{
    static const double factor = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("KELVORAN_TEST_TIME_FACTOR").toDouble(&ok);
        return ok && value >= 1 ? value : 1.0;
    }();
    return factor;
}

int scaled(int milliseconds)
{
    if (milliseconds < 0) // "wait forever" stays so
        return milliseconds;
    const double value = std::ceil(milliseconds * timeFactor());
    return value >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(value);
}

int earliestCoarseTimeout(int intervalMs)
{
    return intervalMs - intervalMs / 20 - 1;
}

} // namespace kelvoran::test
