/*
 * Adapts a single address, given at construction, to IpPoolInterface.
 */
#pragma once

#include "protection/IpPoolInterface.h"

// The user's dedicated IP.
class DedicatedIpPool : public IpPoolInterface {
public:
    explicit DedicatedIpPool(const QHostAddress &address);

    bool hasUsableIp() const override;
    QHostAddress getIp() const override;
    // Nothing to reset: getIp leaves the pool unchanged.
    void reset() override { }
    QString toString() const override;

private:
    QHostAddress m_address;
};
