/*
 * Turns the user's connection preferences into the parameter object of the chosen tunnel type. The
 * site is looked up once and then shared by the four branches. The preferences and their tunnel
 * type are used without a null test, so the caller must supply both.
 */
#include "serverlist/createConnectionParameters.h"

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "model/TunnelType.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/WireGuardConnectionParameters.h"

QSharedPointer<ConnectionParameters> createConnectionParameters(
    const QSharedPointer<ConnectionPreferences> &preferences)
{
    const KelvoranServerSite site
        = findServerSite(loadServerSites(), preferences->serverSiteDetails().serverSiteId());
    // Tunnel types are compared by name and not by pointer, so an equal type held in another
    // object still matches.
    if (preferences->tunnelType()->name() == TunnelType::openVpn()->name()) {
        return QSharedPointer<OpenVpnConnectionParameters>::create(site,
            preferences->openVpnConnectVia(), preferences->cipher(), preferences->port(),
            preferences->availablePorts(), preferences->auth(), preferences->secureTunnelMode(),
            preferences->shadowSocksPort(), preferences->wsTunnelPort(), true);
    }
    if (preferences->tunnelType()->name() == TunnelType::openConnect()->name()) {
        return QSharedPointer<OpenConnectConnectionParameters>::create(
            site, preferences->openConnectConnectVia(), true);
    }
    if (preferences->tunnelType()->name() == TunnelType::wireGuard()->name()) {
        return QSharedPointer<WireGuardConnectionParameters>::create(
            site, preferences->wireGuardPort(), true);
    }
    if (preferences->tunnelType()->name() == TunnelType::ipSec()->name())
        return QSharedPointer<IpSecConnectionParameters>::create(site, true);
    // Reached for an unknown tunnel type name. Callers get an object in this case too and need not
    // test for a null pointer.
    return makeNullConnectionParameters();
}
