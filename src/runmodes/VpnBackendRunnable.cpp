/*
 * Gathers the pointers, callbacks and shared handler list that the engine needs, and builds it
 * only when started. run() calls start() and then enters the Qt event loop, which
 * onExitApplication() ends. The pointers are borrowed, so what they point to must still exist when
 * start() runs.
 */
#include "runmodes/VpnBackendRunnable.h"

#include "backend/VpnBackendImpl.h"
#include "messaging/MessagePassingServer.h"

#include <QCoreApplication>
#include <memory>

VpnBackendRunnable::VpnBackendRunnable(MessagePassingServer *server, DnsStack *dnsStack,
    OsAbstraction *os, SecureNetworkAccessManager *networkAccessManager,
    LifeCycleClient *lifeCycleClient, bool useTestEnvironment, WebConfigSource *webConfigSource,
    WhatIsMyLocation *, WhatIsMyIp *whatIsMyIp, const Callback &firstCallback,
    const Callback &secondCallback, const QSharedPointer<HandlerList> &handlers,
    KelvoranAPIClient *apiClient)
    : m_server(server),
      m_dnsStack(dnsStack),
      m_os(os),
      m_networkAccessManager(networkAccessManager),
      m_lifeCycleClient(lifeCycleClient),
      m_useTestEnvironment(useTestEnvironment),
      m_webConfigSource(webConfigSource),
      m_whatIsMyIp(whatIsMyIp),
      m_firstCallback(firstCallback),
      m_secondCallback(secondCallback),
      m_handlers(handlers),
      m_apiClient(apiClient)
{
}

void VpnBackendRunnable::start()
{
    auto engine = std::make_unique<VpnBackendImpl>(m_os, m_dnsStack, m_server->frontend(),
        m_networkAccessManager, m_lifeCycleClient, m_useTestEnvironment, m_webConfigSource,
        m_whatIsMyIp, m_handlers, m_firstCallback, m_secondCallback, m_apiClient);
    // Ownership leaves the unique_ptr only here, once the constructor has succeeded.
    m_server->addBackend(engine.release());
}

int VpnBackendRunnable::run()
{
    start();
    return QCoreApplication::exec();
}

void VpnBackendRunnable::onExitApplication()
{
    // Makes exec() in run() return 0; without a running event loop the call has no effect.
    QCoreApplication::exit(0);
}
