#include "messaging/DirectClientImpl.h"

#include "messaging/DirectServerImpl.h"

DirectClientImpl::DirectClientImpl(DirectServerImpl &server)
    : m_server(&server), m_frontendDispatcher(QSharedPointer<VpnFrontendDispatcher>::create())
{
}

void DirectClientImpl::connectToServer()
{
    m_server->frontendDispatcher().addFrontend(m_frontendDispatcher);
    m_backend = &m_server->backendDispatcher();
}
