/*
 * Calls loadServerSites on each call and keeps its order while converting the sites one by one.
 */
#include "backend/allServerSiteDetailsLists.h"

#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"

ServerSiteDetailsLists allServerSiteDetailsLists()
{
    QList<ServerSiteDetails> details;
    for (const KelvoranServerSite &site : loadServerSites())
        details.append(toServerSiteDetails(site));
    return ServerSiteDetailsLists(details);
}
