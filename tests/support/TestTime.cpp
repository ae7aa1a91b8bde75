#include "TestTime.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sched.h>

namespace kelvoran::test {

namespace {

// The factor the run was given: scripts/test's, from the load before the
// build, or one set by hand.
double configuredFactor()
{
    static const double factor = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("KELVORAN_TEST_TIME_FACTOR").toDouble(&ok);
        return ok && value >= 1 ? value : 1.0;
    }();
    return factor;
}

// What the machine does now: one more for each task that ran or waited to
// run, over the last minute, per CPU this process may use (scripts/test's
// rule).
double loadFactor()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    if (!ok || load < 0 || usable <= 0)
        return 1;
    return std::floor(1 + load / usable + 0.5);
}

} // namespace

double timeFactor()
{
    // Never falls: a bound taken later must not be shorter than the same
    // bound taken earlier in the run, which a time-out given to the code
    // under test and the test's own check of it both rest on.
    static std::atomic<double> highest { 1 };
    const double wanted = std::max(configuredFactor(), loadFactor());
    double seen = highest.load();
    while (wanted > seen && !highest.compare_exchange_weak(seen, wanted)) { }
    return std::max(seen, wanted);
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
