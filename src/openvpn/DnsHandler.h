#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QSharedPointer>

class DnsStack;
class OutsideDnsBlokerAbstract;
class VpnInterface;

// Gives a connection its name servers through the DNS stack ("beforeConnect"
// before the program starts, "afterConnect" while the interface is up) and,
// while connected, blocks name resolution outside the tunnel.
class DnsHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    DnsHandler(QSharedPointer<VpnInterface> interface, DnsStack &dnsStack, bool blockOutsideDns);
    ~DnsHandler() override;

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;
    void onUp(UpDownEnvironment &environment) override;
    void onDown(UpDownEnvironment &environment) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    void ended();
    void unblockOutsideDns();

    QSharedPointer<VpnInterface> m_interface;
    DnsStack &m_dnsStack;
    QSharedPointer<OutsideDnsBlokerAbstract> m_blocker;
    bool m_blockOutsideDns;
};
