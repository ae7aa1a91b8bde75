#pragma once

// Every bound a test waits for a condition within is multiplied by one
// factor: KELVORAN_TEST_TIME_FACTOR (scripts/test sets it from the machine's
// load and core count before the build; 1 when unset), or more when the load
// at the time the bound is taken asks for more (other work may start during
// a long run), and never less than a bound taken earlier in the run. The
// bounds stay what an idle machine needs; a busy one gets proportionally
// longer, never a fixed sleep.
#include <QtTest>

namespace kelvoran::test {

// The factor now (read again at each call).
double timeFactor();
// milliseconds times the factor, as the int Qt's waits take.
int scaled(int milliseconds);
// The earliest a default (coarse) QTimer of 100 ms to 20 s may fire after
// its start, in whole milliseconds: Qt moves the time-out up to 5 % earlier,
// to a whole millisecond, so that timers wake together.
int earliestCoarseTimeout(int intervalMs);

} // namespace kelvoran::test

// Qt Test's QTRY_* macros (with or without an explicit time-out, 5 s by
// default) all expand through QTRY_IMPL: scaling it there covers every one.
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                   \
    const int qt_test_timeoutValue = kelvoran::test::scaled(timeout);                              \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;       \
    {                                                                                              \
        QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step);                                \
    }                                                                                              \
    QTRY_TIMEOUT_DEBUG_IMPL((expr), qt_test_timeoutValue, qt_test_step)
