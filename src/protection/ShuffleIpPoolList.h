#pragma once

#include "protection/IpPoolList.h"

// Puts its members in a new random order at every reset, so that a series
// of attempts spreads over the servers.
class ShuffleIpPoolList : public IpPoolList {
public:
    void reset() override;
    QString toString() const override;
};
