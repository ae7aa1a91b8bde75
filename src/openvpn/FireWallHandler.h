#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QSharedPointer>

class ConnectionParameters;
class IpPoolList;
class LanBlokerAbstract;
class VpnFrontend;
class VpnInterface;

// The kill switch of a connection: a LAN guard from CONNECTED until the
// tunnel reconnects, fails to start or ends. The guard's rules live exactly
// as long as the guard.
class FireWallHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    FireWallHandler(QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend);
    ~FireWallHandler() override;

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;
    void onUp(UpDownEnvironment &environment) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    void releaseGuard();

    QSharedPointer<VpnInterface> m_interface;
    QSharedPointer<ConnectionParameters> m_parameters;
    IpPoolList &m_pools;
    VpnFrontend &m_frontend;
    QSharedPointer<LanBlokerAbstract> m_guard;
};
