#pragma once

#include "os/Route4Entry.h"

// Answers whether the machine has an IPv4 default route, and which. Never
// throws: a failure is reported by the source and answered with a fallback.
class DefaultRouteSource {
public:
    virtual bool hasDefaultRoute() = 0;
    // The default route with the lowest metric, or an invalid entry.
    virtual Route4Entry getDefaultRoute() = 0;

protected:
    ~DefaultRouteSource() = default;
};
