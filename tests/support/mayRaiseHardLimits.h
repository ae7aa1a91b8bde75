#pragma once

namespace kelvoran::test {

// Whether this process may raise a hard resource limit (CAP_SYS_RESOURCE):
// root in a container may lack it, and then no program there can.
bool mayRaiseHardLimits();

} // namespace kelvoran::test
