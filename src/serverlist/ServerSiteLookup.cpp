/*
 * Finds sites by id and joins the three catalogue lists into one. The lookups share a linear
 * search from the front and differ in how they answer a missing id: an empty record, false or an
 * exception. The merge looks ids up in a hash instead, which has to lead to the same site as that
 * search.
 */
#include "serverlist/ServerSiteLookup.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace {

// A template so that serverSiteById can get a mutable iterator and the other lookups a const one.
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
    // The non-const begin() detaches a shared list first, so writes through the returned reference
    // reach this list alone. The reference holds until the list is next resized or detached.
    const auto found = firstWithId(sites.begin(), sites.end(), id);
    if (found == sites.end())
        throw std::invalid_argument(
            QStringLiteral("No ServerSite with the id: %1").arg(id).toUtf8().toStdString());
    return *found;
}

QList<KelvoranServerSite> mergeServerSiteLists(QList<KelvoranServerSite> openVpnSites,
    const QList<KelvoranServerSite> &openConnectSites,
    const QList<KelvoranServerSite> &wireGuardSites)
{
    QList<KelvoranServerSite> merged = std::move(openVpnSites);
    // Where each id first stands, so the merge stays linear in the list sizes.
    QHash<QString, int> firstIndex;
    // Runs backwards so that the lowest index is written last: ids A, B, A store A at 2, B at 1,
    // then A at 0.
    for (int index = merged.size() - 1; index >= 0; --index)
        firstIndex.insert(merged.at(index).serverSiteId(), index);
    const auto mergeIn = [&merged, &firstIndex](const QList<KelvoranServerSite> &sites,
                             void (KelvoranServerSite::*markListed)()) {
        for (const KelvoranServerSite &site : sites) {
            const QString id = site.serverSiteId();
            const auto found = firstIndex.constFind(id);
            if (found != firstIndex.constEnd()) {
                (merged[found.value()].*markListed)();
            } else {
                // The size before the append is the new site's index. Indexing it here lets a
                // WireGuard site mark a record that came from the OpenConnect list.
                firstIndex.insert(id, merged.size());
                merged.append(site);
            }
        }
    };
    mergeIn(openConnectSites, &KelvoranServerSite::setListedForOpenConnect);
    mergeIn(wireGuardSites, &KelvoranServerSite::setListedForWireGuard);
    return merged;
}
