#pragma once

#include "backend/VpnStartup.h"
#include "events/VpnStateTracker.h"
#include "messaging/ConnectedState.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnBackendErrorMessage.h"
#include "os/BlackHoleRouteManager.h"
#include "protection/IpPoolList.h"
#include "web/LoginAndGetConfig.h"

#include <QObject>
#include <QSharedPointer>
#include <functional>

class BackendSettings;
class ConnectionParameters;
class DisconnectedState;
class DnsStack;
class HandlerList;
class KelvoranAPIClient;
class LifeCycleClient;
class OsAbstraction;
class SecureNetworkAccessManager;
class VpnFrontend;
class VpnProcess;
class WebConfigSource;
class WhatIsMyIp;

// The backend: executes the frontends' commands, keeps the state of the
// connection and reports it to the one frontend it was given (the transport's
// dispatcher), and owns the current VPN process state. Made once per process;
// at construction it puts back what a run that ended abnormally left (DNS
// layers, firewall chains, black-hole routes) and tells the frontend it is
// disconnected. A start request runs the whole start-up inside startVpn.
class VpnBackendImpl : public QObject, public VpnBackend, public VpnStateTracker {
    Q_OBJECT

public:
    using Hook = std::function<void()>;

    // None of the pointers is owned; each must outlive the engine. The hooks
    // are called once, during construction, and not kept.
    VpnBackendImpl(OsAbstraction *os, DnsStack *dnsStack, VpnFrontend *frontend,
        SecureNetworkAccessManager *networkAccessManager, LifeCycleClient *lifeCycleClient,
        bool useTestEnvironment, WebConfigSource *webConfigSource, WhatIsMyIp *whatIsMyIp,
        const QSharedPointer<HandlerList> &runModeHandlers, const Hook &initHook,
        const Hook &readyHook, KelvoranAPIClient *apiClient);
    // Pops the DNS layers down to "start" and saves the usage statistics.
    ~VpnBackendImpl() override;

    // VpnBackend
    void startVpn(const StartVpnMessage &message) override;
    void skipCurrentOperation() override;
    void abortConnection() override;
    void passwordReply(const PasswordReplyMessage &message) override;
    void stopVpn() override;
    void setSystemNameServers(const DnsListEntry &entry) override;
    void dismissFrontendMessage(quint64 messageId) override;
    void refreshPublicIp() override;
    void resetDefaultConfig() override;
    void updateServerList() override;
    void dismissFrontpageLogin() override;
    void logoutRequested() override;
    void loginRequested() override;
    void tapTunChanged() override;

    // VpnStateTracker
    void updateState(const QString &state, const QString &cause, const QString &localIp,
        const QString &remoteIp) override;
    void updateTlsInfo(bool isPfs, const QString &tlsVersion, const QString &cipherInfo) override;
    void resetPublicIp() override;
    void updatePublicIp(ConnectedState::PublicIpDetectionState state,
        const QHostAddress &detectedIp, int cycleCounter) override;
    void sendStartupProgress(const VpnStartupProgress &progress) override;
    void updateDtlsInfo(const QString &dtlsVersion, const QString &cipherInfo) override;
    void vpnProcessTerminated() override;

    // Reports (message, informative text) to the frontends as a non-fatal error.
    VpnStartup::ErrorSender getErrorSenderFunction();

signals:
    void onSkip();
    void onAbort();

public slots:
    // A non-fatal error for the frontends.
    void sendError(const VpnBackendErrorMessage &errorMessage) override;

private slots:
    void onAuthFailed(const QString &error);
    void onConfigurationReceived();
    void onConfigurationNotDownloaded(const QString &error);
    void onNewUserConfigurationDownloaded();
    void onNewConfigWasDownloaded();

private:
    void logVersionBanner();
    void recoverDnsStack(BackendSettings &settings);
    void removeLeftovers(BackendSettings &settings);
    void pushStartDnsLayer(BackendSettings &settings);
    DisconnectedState disconnectedStateReport();
    void sendNewConfigurationReport();
    void becomeStopped();
    void tellLoginState();
    void sendConnectedState();
    void requestPassword(int authRetry);

    OsAbstraction *m_os;
    DnsStack *m_dnsStack;
    VpnFrontend *m_frontend;
    LifeCycleClient *m_lifeCycleClient;
    WebConfigSource *m_webConfigSource;
    WhatIsMyIp *m_whatIsMyIp;
    SecureNetworkAccessManager *m_networkAccessManager;
    QSharedPointer<ConnectionParameters> m_parameters;
    QSharedPointer<VpnProcess> m_process;
    IpPoolList m_ipPools;
    QSharedPointer<HandlerList> m_runModeHandlers;
    BlackHoleRouteManager m_blackHoleRoutes;
    ConnectedState m_connectedState;
    KelvoranAPIClient *m_apiClient;
    LoginAndGetConfig m_login;
};
