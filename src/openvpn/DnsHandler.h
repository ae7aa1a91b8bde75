#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QSharedPointer>

class AbstractManagementSocket;
class DnsStack;
class OutsideDnsBlokerAbstract;
class VpnInterface;

// Gives a connection its name servers through the DNS stack ("beforeConnect"
// before the program starts, "afterConnect" while the interface is up) and,
// while connected, blocks name resolution outside the tunnel. A layer the
// stack refuses (it has told the user why) ends the connection: the start is
// refused, or the tunnel that came up is stopped, rather than run with name
// servers nobody chose.
class DnsHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    DnsHandler(QSharedPointer<VpnInterface> interface, DnsStack &dnsStack,
        AbstractManagementSocket &tunnel, bool blockOutsideDns);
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
    AbstractManagementSocket &m_tunnel;
    QSharedPointer<OutsideDnsBlokerAbstract> m_blocker;
    bool m_blockOutsideDns;
};
