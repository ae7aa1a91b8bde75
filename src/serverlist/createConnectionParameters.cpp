#include "serverlist/createConnectionParameters.h"

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"

QSharedPointer<ConnectionParameters> createConnectionParameters(
    const QSharedPointer<ConnectionPreferences> &preferences)
{
    const KelvoranServerSite site
        = findServerSite(loadServerSites(), preferences->serverSiteDetails().serverSiteId());
    if (preferences->tunnelType()->name() == TunnelType::openVpn()->name()) {
        return QSharedPointer<OpenVpnConnectionParameters>::create(site,
            preferences->openVpnConnectVia(), preferences->cipher(), preferences->port(),
            preferences->availablePorts(), preferences->auth(), preferences->secureTunnelMode(),
            preferences->shadowSocksPort(), preferences->wsTunnelPort(), true);
    }
    // The OpenConnect, WireGuard and IPsec parameters are built by the tunnels
    // library, which this one cannot link without a cycle.
    return makeNullConnectionParameters();
}
