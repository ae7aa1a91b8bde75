#include "serverlist/ServerSiteLookup.h"

#include <algorithm>
#include <stdexcept>

namespace {

template<typename Iterator> Iterator firstWithId(Iterator begin, Iterator end, const QString &id)
{
    return std::find_if(
        begin, end, [&id](const KelvoranServerSite &site) { return site.serverSiteId() == id; });
}

} // namespace

KelvoranServerSite findServerSite(const QList<KelvoranServerSite> &sites, const QString &id)
{
    const auto found = firstWithId(sites.cbegin(), sites.cend(), id);
    return found == sites.cend() ? KelvoranServerSite() : *found;
}

bool containsServerSite(const QList<KelvoranServerSite> &sites, const QString &id)
{
    return firstWithId(sites.cbegin(), sites.cend(), id) != sites.cend();
}

KelvoranServerSite &serverSiteById(QList<KelvoranServerSite> &sites, const QString &id)
{
    const auto found = firstWithId(sites.begin(), sites.end(), id);
    if (found == sites.end())
        throw std::invalid_argument(
            QStringLiteral("No ServerSite with the id: %1").arg(id).toUtf8().toStdString());
    return *found;
}

QList<KelvoranServerSite> mergeServerSiteLists(const QList<KelvoranServerSite> &openVpnSites,
    const QList<KelvoranServerSite> &openConnectSites,
    const QList<KelvoranServerSite> &wireGuardSites)
{
    QList<KelvoranServerSite> merged = openVpnSites;
    for (const KelvoranServerSite &site : openConnectSites) {
        const QString id = site.serverSiteId();
        if (containsServerSite(merged, id))
            serverSiteById(merged, id).setListedForOpenConnect();
        else
            merged.append(site);
    }
    for (const KelvoranServerSite &site : wireGuardSites) {
        const QString id = site.serverSiteId();
        if (containsServerSite(merged, id))
            serverSiteById(merged, id).setListedForWireGuard();
        else
            merged.append(site);
    }
    return merged;
}
