#pragma once

#include "backend/StartupWaitTiming.h"
#include "backend/VpnStartup.h"
#include "backend/WireGuardKeyRequest.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "model/ServerSiteDetailsLists.h"

#include <optional>

class BackendSettings;
class DnsStack;
class HandlerList;
class IpPoolList;
class LanBlokerAbstract;
class OnVpnTerminatedHandler;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class SecureNetworkAccessManager;
class VpnFrontend;
class VpnInterface;
class VpnStartupSupport;
class VpnStateTracker;

// The start-up of one connection attempt: preliminary checks, black-hole
// routes, the waits for the network, the interface, the connection's handler
// list in its fixed order, the before-connect script and the tunnel start.
// Made by the engine for one start request; owns none of the references.
class VpnStartupImpl : public VpnStartup {
    Q_OBJECT

public:
    VpnStartupImpl(BackendSettings &settings,
        const QSharedPointer<ConnectionParameters> &parameters,
        SecureNetworkAccessManager *networkAccessManager, VpnFrontend &frontend,
        VpnStateTracker &stateTracker, OsAbstraction &os, DnsStack &dnsStack, IpPoolList &pools,
        const QSharedPointer<OpenVpnLifeCycleHandler> &runModeHandlers,
        const QSharedPointer<OnVpnTerminatedHandler> &terminationHandler,
        const StartupWaitTiming &timing = StartupWaitTiming());

    QSharedPointer<VpnProcess> start(Credentials &credentials,
        BlackHoleRouteManager &blackHoleRoutes, ConnectedState &connectedState,
        LifeCycleClient &versionClient, WebConfigSource &configSource, WhatIsMyIp &publicIp,
        const ErrorSender &errorSender) override;

    // Where the WireGuard key wait asks; the provider's key service unless set.
    void setWireGuardKeyRequester(const WireGuardKeyRequester &requester);

    // The waits: false only when the user aborted.
    bool checkDefaultRoute();
    bool refreshWireGuardPrivateKeyBeforeConnecting();
    bool lookupHostnameBeforeConnecting();
    // Polls until the predicate holds, or an abort (when abortable) or a skip
    // (when skippable) was asked for; answers the predicate's last answer.
    // Repeats the progress message at every poll, lets the event loop run,
    // and warns the frontends once when warn is set and the wait is long.
    bool waitLoop(const std::function<bool()> &predicate, bool abortable, bool skippable,
        const VpnStartupProgress &progress, bool warn, const QString &title,
        const QString &informativeText);

private:
    void sendProgress(const QString &stepId, ProgressState state);
    void sendProgress(const VpnStartupProgress &progress);
    void clearIpPoolList();
    // The kill switch of the attempt's start: loopback, the servers known by
    // address and the engine's look-ups pass; null when none can be made.
    QSharedPointer<LanBlokerAbstract> armAttemptGuard();
    // The attempt's servers given as addresses.
    QStringList serverAddresses() const;
    quint8 preliminaryChecks(VpnStartupSupport &support);
    // Why these parameters cannot make a tunnel; empty when they can.
    QString parametersProblem() const;
    bool wantsWireGuardKeyRefresh();
    void refreshWireGuardKeyReceived(const QString &key);
    void addTunnelHandler(HandlerList &handlers, const QSharedPointer<VpnInterface> &interface);
    void fillIpPoolList();
    QSharedPointer<VpnProcess> abortedOutcome(BlackHoleRouteManager &blackHoleRoutes,
        ResultType type, const QString &message, quint8 flags);
    QSharedPointer<VpnProcess> abortAfterChecks(
        BlackHoleRouteManager &blackHoleRoutes, const QString &message);

    BackendSettings &m_settings;
    SecureNetworkAccessManager *m_networkAccessManager;
    VpnFrontend &m_frontend;
    VpnStateTracker &m_stateTracker;
    OsAbstraction &m_os;
    DnsStack &m_dnsStack;
    IpPoolList &m_pools;
    QSharedPointer<OpenVpnLifeCycleHandler> m_runModeHandlers;
    QSharedPointer<OnVpnTerminatedHandler> m_terminationHandler;
    StartupWaitTiming m_timing;
    WireGuardKeyRequester m_keyRequester;
    std::optional<ServerSiteDetailsLists> m_serverSites;
};
