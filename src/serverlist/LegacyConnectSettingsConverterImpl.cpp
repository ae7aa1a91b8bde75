/*
 * Looks a site up by its id in a newly loaded catalogue, then either passes it to the migration of
 * the store or returns it in the frontend's form.
 */
#include "serverlist/LegacyConnectSettingsConverterImpl.h"

#include "serverlist/KelvoranServerSite.h"
#include "serverlist/OpenVpn24ConnectionSettings.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"

void LegacyConnectSettingsConverterImpl::convertLegacyConnectSettings(
    QSettings &store, const TunnelType *tunnelType, const QString &serverSiteId) const
{
    // An unknown id is not stopped here: the migration then receives the record of no site.
    migrateLegacyConnectSettings(
        store, tunnelType, findServerSite(loadServerSites(), serverSiteId));
}

ServerSiteDetails LegacyConnectSettingsConverterImpl::serverSiteDetails(
    const QString &serverSiteId) const
{
    // Kept in one list so that the check and the lookup see the same catalogue.
    const QList<KelvoranServerSite> sites = loadServerSites();
    // The record of no site needs nothing of the configuration directory.
    if (!containsServerSite(sites, serverSiteId))
        return ServerSiteDetails();
    return toServerSiteDetails(findServerSite(sites, serverSiteId));
}
