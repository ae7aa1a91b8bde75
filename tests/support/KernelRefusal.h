#pragma once

#include "os/linux/RouteNetlink.h"

#include <QString>
#include <functional>

namespace kelvoran::test {

// Runs the work in a thread of its own without CAP_NET_ADMIN, so the kernel
// itself refuses the changes it sends; the caller's thread keeps the right.
void withoutNetAdmin(const std::function<void()> &work);

// Requests for routes, links and addresses whose ip words match the
// shell-style pattern (only "*" is special) go out without the right, so the
// kernel refuses them; the others go as the program sends them.
RouteNetlink::Exchange refusingChanges(const QString &pattern);

} // namespace kelvoran::test
