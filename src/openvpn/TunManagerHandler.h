#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConnectionParameters;
class CustomProxy;
class IpPoolList;
class OsAbstraction;
class VpnFrontend;
class VpnInterface;

// Keeps the routes in step with the chosen server: a host route to it past
// the tunnel, and the four split routes that send everything else in.
class TunManagerHandler : public QObject, public NullHandler, public OpenVpnStateNullHandler {
    Q_OBJECT

public:
    // sysClassNet: where the kernel lists the network devices; tests move it.
    TunManagerHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, int noSplitRoutes,
        VpnFrontend &frontend, const QString &sysClassNet = QStringLiteral("/sys/class/net/"));
    // Releases the host routes a tunnel that raised no termination left.
    ~TunManagerHandler() override;

    // The user's own proxy the tunnel goes through, shared with its
    // ProxyConfigurator: it gets a host route past the tunnel like the server
    // and is let through by the guards. None by default.
    void setCustomProxy(QSharedPointer<CustomProxy> proxy);

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;
    void onRemote(Remote &remote) override;
    void onUp(UpDownEnvironment &environment) override;
    void onDown(UpDownEnvironment &environment) override;

    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    void removeSplitRoutes();
    void addSplitRoutes();
    void protectProxyRoute();
    void releaseServerRoute();
    void releaseProxyRoute();

    OsAbstraction &m_os;
    QSharedPointer<VpnInterface> m_interface;
    QSharedPointer<ConnectionParameters> m_parameters;
    IpPoolList &m_pools;
    bool m_noSplitRoutes;
    QHostAddress m_protectedServer;
    QHostAddress m_protectedProxy;
    // The interface keeps its allowed hosts for the guards of every reconnect.
    bool m_proxyAllowed = false;
    QHostAddress m_vpnGateway;
    // The gateway the split routes were laid through since they were last
    // taken away; null while none are laid.
    QHostAddress m_splitRoutesGateway;
    bool m_ipv6Protection;
    VpnFrontend &m_frontend;
    QString m_sysClassNet;
    QSharedPointer<CustomProxy> m_customProxy;
    // Whether this attempt connected, and whether a silent server was told.
    bool m_connectedOnce = false;
    bool m_silenceReported = false;
};
