#pragma once

#include "protection/DnsJsonIpPool.h"

// A host name's addresses in "dns.json" of the configuration bundle.
class DnsJsonConfigIpPool : public DnsJsonIpPool {
public:
    explicit DnsJsonConfigIpPool(const QString &name);

    QString toString() const override;
};
