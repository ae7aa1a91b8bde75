#pragma once

#include "protection/DnsJsonIpPool.h"

// A host name's addresses in the local cache "dns_local.json".
class DnsJsonCacheIpPool : public DnsJsonIpPool {
public:
    explicit DnsJsonCacheIpPool(const QString &name);

    QString toString() const override;
};
