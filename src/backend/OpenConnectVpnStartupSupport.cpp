#include "backend/OpenConnectVpnStartupSupport.h"

#include "events/HandlerList.h"
#include "os/OsAbstraction.h"
#include "tunnels/openconnect/OpenConnectManagementSocket.h"

namespace {

// The program's own reconnects keep their server, so the pool handler resets
// no pool, and its script runs lay the split routes, so the tunnel manager adds
// none.
constexpr int openConnectTunnelType = 1;

} // namespace

OpenConnectVpnStartupSupport::OpenConnectVpnStartupSupport(
    OsAbstraction *os, const ConnectVia *connectVia, const OpenConnectTiming &timing)
    : AbstractTunStartupSupport(os, connectVia, openConnectTunnelType), m_timing(timing)
{
}

QSharedPointer<VpnInterface> OpenConnectVpnStartupSupport::createVpnInterface(
    const KelvoranServerSite &)
{
    return m_os->createOpenConnectInterface();
}

QSharedPointer<AbstractManagementSocket> OpenConnectVpnStartupSupport::createTunnel(
    const QSharedPointer<VpnInterface> &interface, VpnFrontend &frontend,
    const QSharedPointer<ConnectionParameters> &parameters,
    const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *)
{
    return QSharedPointer<OpenConnectManagementSocket>(
        new OpenConnectManagementSocket(
            m_os, interface, &frontend, parameters, handlers, nullptr, QString(), m_timing),
        &QObject::deleteLater);
}
