#pragma once

#include "protection/DnsExecuter.h"

// Changes nothing; the DNS guard's differences end here as a log line.
class NullDnsExecuter : public DnsExecuter {
public:
    void execute(
        QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers) override;
};
