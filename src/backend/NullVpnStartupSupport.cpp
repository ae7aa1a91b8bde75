/*
 * Pairs a null interface with a tunnel that reports failure to the given handlers as soon as it is
 * started.
 */
#include "backend/NullVpnStartupSupport.h"

#include "backend/NullTunnelImpl.h"
#include "events/HandlerList.h"
#include "protection/NullVpnInterface.h"

QSharedPointer<VpnInterface> NullVpnStartupSupport::createVpnInterface(const KelvoranServerSite &)
{
    return QSharedPointer<NullVpnInterface>::create();
}

QSharedPointer<AbstractManagementSocket> NullVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &, const QSharedPointer<HandlerList> &handlers,
    QNetworkAccessManager *)
{
    // The deleter postpones destruction to the event loop, after any call still running on the
    // object.
    return QSharedPointer<NullTunnelImpl>(new NullTunnelImpl(handlers), &QObject::deleteLater);
}
