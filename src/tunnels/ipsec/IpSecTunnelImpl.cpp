#include "tunnels/ipsec/IpSecTunnelImpl.h"

#include "events/HandlerList.h"

#include <QDebug>

IpSecTunnelImpl::IpSecTunnelImpl(const QSharedPointer<HandlerList> &handlers) : m_handlers(handlers)
{
}

void IpSecTunnelImpl::startVPN()
{
    // The caller finishes its start first (progress, process state), as with
    // any tunnel whose end comes later; a driver destroyed before then says
    // nothing, its posted call goes with it.
    QMetaObject::invokeMethod(
        this, [this] { reportUnsupported(); }, Qt::QueuedConnection);
}

bool IpSecTunnelImpl::isRunning() const
{
    return false;
}

void IpSecTunnelImpl::sendSigTerm() { }

void IpSecTunnelImpl::sendUsernamePassword(const QString &, const QString &) { }

void IpSecTunnelImpl::reportUnsupported()
{
    qWarning() << "IpSecTunnelImpl: IPsec is not supported";
    m_handlers->onManagementConnected();
    m_handlers->onFatal(QStringLiteral("IPsec is not supported"));
    m_handlers->onManagementDisconnected();
    m_handlers->onOpenVpnTerminated();
}
