#pragma once

#include <QSharedPointer>
#include <QStringList>

class VpnInterface;

// Applies a connection's name servers to a VPN interface.
class DnsExecuter {
public:
    virtual ~DnsExecuter() = default;
    virtual void execute(QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers)
        = 0;
};
