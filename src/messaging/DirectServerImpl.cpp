#include "messaging/DirectServerImpl.h"

void DirectServerImpl::addBackend(VpnBackend *backend)
{
    if (backend)
        m_backendDispatcher.addBackend(QSharedPointer<VpnBackend>(backend));
}
