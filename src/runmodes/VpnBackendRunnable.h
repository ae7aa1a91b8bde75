#pragma once

#include "base/AbstractRunnable.h"

#include <QObject>
#include <QSharedPointer>
#include <functional>

class DnsStack;
class HandlerList;
class KelvoranAPIClient;
class LifeCycleClient;
class MessagePassingServer;
class OsAbstraction;
class SecureNetworkAccessManager;
class WebConfigSource;
class WhatIsMyIp;
class WhatIsMyLocation;

// The backend half of the default run mode: builds the backend engine on the
// collaborators the default run mode owns and hands it to the transport
// server, which owns it from then on. Owns nothing itself.
class VpnBackendRunnable : public QObject, public AbstractRunnable {
    Q_OBJECT

public:
    using Callback = std::function<void()>;

    // The server must exist already: the engine reports through its
    // frontend from its construction on. The geolocation client is not kept.
    VpnBackendRunnable(MessagePassingServer *server, DnsStack *dnsStack, OsAbstraction *os,
        SecureNetworkAccessManager *networkAccessManager, LifeCycleClient *lifeCycleClient,
        bool useTestEnvironment, WebConfigSource *webConfigSource,
        WhatIsMyLocation *whatIsMyLocation, WhatIsMyIp *whatIsMyIp, const Callback &firstCallback,
        const Callback &secondCallback, const QSharedPointer<HandlerList> &handlers,
        KelvoranAPIClient *apiClient);

    // Builds the engine and hands it to the server. An exception of the
    // engine's construction passes through, and the server gets nothing.
    void start();
    // start(), then the event loop; its exit code.
    int run() override;

public slots:
    void onExitApplication();

private:
    MessagePassingServer *m_server;
    DnsStack *m_dnsStack;
    OsAbstraction *m_os;
    SecureNetworkAccessManager *m_networkAccessManager;
    LifeCycleClient *m_lifeCycleClient;
    bool m_useTestEnvironment;
    WebConfigSource *m_webConfigSource;
    WhatIsMyIp *m_whatIsMyIp;
    Callback m_firstCallback;
    Callback m_secondCallback;
    QSharedPointer<HandlerList> m_handlers;
    KelvoranAPIClient *m_apiClient;
};
