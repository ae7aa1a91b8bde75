#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QSharedPointer>
#include <QString>

class ConnectionParameters;
class IpPoolList;
class LanBlokerAbstract;
class VpnFrontend;
class VpnInterface;

// The kill switch of a connection. Armed when the tunnel is given its server,
// before its first packet: until the device is known only the server and the
// hosts the tunnel runs through pass, and the guard follows a new server after
// a failover. The device (or CONNECTED) widens it, a reconnect keeps it, and
// failing to start or ending releases it. The guard's rules live exactly as
// long as the guard.
class FireWallHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    FireWallHandler(QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend);
    ~FireWallHandler() override;

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onRemote(Remote &remote) override;
    void onState(OpenVpnState &state) override;
    void onUp(UpDownEnvironment &environment) override;

    void onConnected(OpenVpnState &state) override;

private:
    void widenGuard();
    bool replaceGuard();
    void releaseGuard();

    QSharedPointer<VpnInterface> m_interface;
    QSharedPointer<ConnectionParameters> m_parameters;
    IpPoolList &m_pools;
    VpnFrontend &m_frontend;
    QSharedPointer<LanBlokerAbstract> m_guard;
    // Until the device is known: the guard follows the server.
    bool m_connecting = false;
    QString m_server;
};
