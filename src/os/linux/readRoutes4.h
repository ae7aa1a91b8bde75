#pragma once

#include "os/Routes4.h"

#include <QString>

// The kernel's IPv4 routing table, routes that are up only, in the kernel's
// order. A table that cannot be read is empty, which callers take for the
// absence of a default route. The path is for tests.
Routes4 readRoutes4(const QString &path = QStringLiteral("/proc/net/route"));
