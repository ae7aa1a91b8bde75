/*
 * Reports the failed start to the handlers from within startVPN() itself, so they run before that
 * call returns.
 */
#include "backend/NullTunnelImpl.h"

#include "events/OpenVpnLifeCycleHandler.h"

NullTunnelImpl::NullTunnelImpl(const QSharedPointer<OpenVpnLifeCycleHandler> &handlers)
    : m_handlers(handlers)
{
}

void NullTunnelImpl::startVPN()
{
    m_handlers->onOpenVpnFailedToStart();
}

bool NullTunnelImpl::isRunning() const
{
    return false;
}

void NullTunnelImpl::sendSigTerm() { }

void NullTunnelImpl::sendUsernamePassword(const QString &, const QString &) { }
