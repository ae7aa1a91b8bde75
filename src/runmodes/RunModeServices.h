#pragma once

#include "os/NullSigTermHandlerHolder.h"
#include "protection/DnsStack.h"
#include "web/SecureNetworkAccessManager.h"

#include <QSharedPointer>
#include <memory>

class HandlerList;
class KelvoranAPIClient;
class LifeCycleClient;
class OsAbstraction;
class WebConfigSource;
class WhatIsMyIp;
class WhatIsMyLocation;

// What backend and GUI share in a run mode that shows the GUI: the OS layer,
// the DNS stack, the one network manager and the web clients on it (program
// "KelvoranDesktop", the build's version, each service's host from
// ServiceHosts), and the run mode's handler list, which starts with the
// account client's refresh handler.
class RunModeServices {
public:
    RunModeServices(bool testEnvironment,
        std::unique_ptr<SigTermHandlerHolder> sigTermHandler
        = std::make_unique<NullSigTermHandlerHolder>());
    // The clients' replies belong to the manager: the clients, and what
    // they and the handlers left to deleteLater, go before it.
    ~RunModeServices();
    RunModeServices(const RunModeServices &) = delete;
    RunModeServices &operator=(const RunModeServices &) = delete;

    static const QString programName;

    // Deletes what was handed to deleteLater, as no event loop runs any more.
    static void releaseDeferred();

    OsAbstraction *os() { return m_os.get(); }
    DnsStack *dnsStack() { return &m_dnsStack; }
    SecureNetworkAccessManager *networkAccessManager() { return &m_networkAccessManager; }
    LifeCycleClient *lifeCycleClient() { return m_lifeCycleClient.get(); }
    WebConfigSource *webConfigSource() { return m_webConfigSource.get(); }
    WhatIsMyLocation *whatIsMyLocation() { return m_whatIsMyLocation.get(); }
    WhatIsMyIp *whatIsMyIp() { return m_whatIsMyIp.get(); }
    KelvoranAPIClient *apiClient() { return m_apiClient.get(); }
    QSharedPointer<HandlerList> handlers() const { return m_handlers; }

private:
    std::unique_ptr<OsAbstraction> m_os;
    DnsStack m_dnsStack;
    SecureNetworkAccessManager m_networkAccessManager;
    std::unique_ptr<LifeCycleClient> m_lifeCycleClient;
    std::unique_ptr<WebConfigSource> m_webConfigSource;
    std::unique_ptr<WhatIsMyLocation> m_whatIsMyLocation;
    std::unique_ptr<WhatIsMyIp> m_whatIsMyIp;
    std::unique_ptr<KelvoranAPIClient> m_apiClient;
    QSharedPointer<HandlerList> m_handlers;
};
