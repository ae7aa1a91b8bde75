#pragma once

#include "protection/IpPoolInterface.h"

#include <QList>

// Literal addresses of a site. Offers the first one until the first reset,
// then one at a random index until the next.
class StaticIpPool : public IpPoolInterface {
public:
    explicit StaticIpPool(const QList<QHostAddress> &addresses);

    bool hasUsableIp() const override;
    QHostAddress getIp() const override;
    void reset() override;
    QString toString() const override;

private:
    QList<QHostAddress> m_addresses;
    int m_firstIndex = 0;
};
