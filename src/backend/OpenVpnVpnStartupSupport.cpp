/*
 * Supplies the OpenVPN-specific parts of a start-up: the tun interface, made by the OS layer, and
 * the management socket that drives the tunnel. createTunnel checks the type of the parameters
 * first, and both of its branches hand back a tunnel object built on the same handler list, so the
 * caller has no null pointer to deal with.
 */
#include "backend/OpenVpnVpnStartupSupport.h"

#include "backend/NullTunnelImpl.h"
#include "events/HandlerList.h"
#include "openvpn/ManagementSocket.h"
#include "os/OsAbstraction.h"
#include "serverlist/OpenVpnConnectionParameters.h"

#include <QDebug>

OpenVpnVpnStartupSupport::OpenVpnVpnStartupSupport(OsAbstraction *os, const ConnectVia *connectVia)
    : AbstractTunStartupSupport(os, connectVia, 0)
{
}

QSharedPointer<VpnInterface> OpenVpnVpnStartupSupport::createVpnInterface(
    const KelvoranServerSite &)
{
    return m_os->createOpenVpnInterface();
}

QSharedPointer<AbstractManagementSocket> OpenVpnVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &, VpnFrontend &,
    const QSharedPointer<ConnectionParameters> &parameters,
    const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *)
{
    // The cast gives null for a null pointer as well as for parameters of another type, so both
    // end in the branch below.
    const auto openVpnParameters = parameters.dynamicCast<OpenVpnConnectionParameters>();
    if (!openVpnParameters) {
        // Only OpenVPN parameters make this support; anything else gets a
        // tunnel that fails to start rather than a driver on the wrong data.
        qWarning() << "OpenVPN start-up support given parameters of another tunnel type";
        return QSharedPointer<NullTunnelImpl>(new NullTunnelImpl(handlers), &QObject::deleteLater);
    }
    // deleteLater puts the destruction off to the event loop, so the last share may be dropped
    // from inside one of the socket's own signals.
    return QSharedPointer<ManagementSocket>(
        new ManagementSocket(m_os, openVpnParameters, handlers), &QObject::deleteLater);
}
