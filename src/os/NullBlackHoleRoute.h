#pragma once

#include "os/BlackHoleRoute.h"

// No installation: adds and removes nothing.
class NullBlackHoleRoute : public BlackHoleRoute {
public:
    bool isActive() const override;
};
