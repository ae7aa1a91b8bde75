/*
 * Holds the received server sites as one list, converts it to and from the JSON of the server-list
 * messages and derives filtered subsets from it. A payload goes through fromJsonObject to
 * fromJson, which builds one record per array element. The subset functions share keptSites, which
 * copies matching sites and leaves the list as it is. One process-wide list backs
 * chosenServerSiteDetails, which searches it by id.
 */
#include "model/ServerSiteDetailsLists.h"

#include "model/CountryCode.h"

#include <QDebug>

#include <algorithm>

namespace {

// Tests the sites front to back, so a subset keeps the list's current order, including one that a
// sort has left.
template<typename Keep>
QList<ServerSiteDetails> keptSites(const ServerSiteDetailsLists &lists, Keep keep)
{
    QList<ServerSiteDetails> kept;
    for (const ServerSiteDetails &site : lists.serverSites()) {
        if (keep(site))
            kept.append(site);
    }
    return kept;
}

} // namespace

ServerSiteDetailsLists::ServerSiteDetailsLists(const QList<ServerSiteDetails> &serverSites)
    : m_serverSites(serverSites)
{
}

ServerSiteDetails &ServerSiteDetailsLists::at(int index)
{
    // The non-const operator detaches the list from copies that share it, so a write through the
    // reference reaches this list alone.
    return m_serverSites[index];
}

bool ServerSiteDetailsLists::contains(const ServerSiteInterface &site) const
{
    const QString id = site.serverSiteId();
    return std::any_of(m_serverSites.cbegin(), m_serverSites.cend(),
        [&id](const ServerSiteDetails &listed) { return listed.serverSiteId() == id; });
}

void ServerSiteDetailsLists::sort(const Comparator &comparator)
{
    // Calling begin() would detach a shared list, which is pointless with nothing to reorder.
    // std::sort is not stable: sites the comparator ranks equal may swap places.
    if (m_serverSites.size() < 2)
        return;
    std::sort(m_serverSites.begin(), m_serverSites.end(), comparator);
}

QJsonArray ServerSiteDetailsLists::toJson() const
{
    QJsonArray array;
    for (const ServerSiteDetails &site : m_serverSites)
        array.append(site.toJson());
    return array;
}

ServerSiteDetailsLists ServerSiteDetailsLists::fromJson(const QJsonArray &array)
{
    QList<ServerSiteDetails> sites;
    for (const QJsonValue &element : array) {
        // An element that is no object, or lacks the key, becomes an empty object here, so
        // positions in the result match those in the array.
        const QJsonObject record
            = element.toObject().value(QLatin1String("server-detail")).toObject();
        sites.append(ServerSiteDetails::fromJson(record));
    }
    return ServerSiteDetailsLists(sites);
}

ServerSiteDetailsLists ServerSiteDetailsLists::fromJsonObject(const QJsonObject &payload)
{
    const QLatin1String key("all-servers-details");
    // A key holding something other than an array passes this test and gives an empty list without
    // the debug line.
    if (payload.isEmpty() || !payload.contains(key)) {
        qDebug("Parameters empty");
        return ServerSiteDetailsLists();
    }
    return fromJson(payload.value(key).toArray());
}

QList<ServerSiteDetails> dedicatedIpServerSites(const ServerSiteDetailsLists &lists)
{
    return keptSites(lists, [](const ServerSiteDetails &site) { return site.isDedicatedIp(); });
}

QList<ServerSiteDetails> shadowSocksServerSites(const ServerSiteDetailsLists &lists)
{
    return keptSites(lists, [](const ServerSiteDetails &site) { return site.hasShadowSocks(); });
}

QList<ServerSiteDetails> obfuscatedServerSites(const ServerSiteDetailsLists &lists)
{
    return keptSites(
        lists, [](const ServerSiteDetails &site) { return site.isObfuscationSupported(); });
}

QList<ServerSiteDetails> favoriteServerSites(const ServerSiteDetailsLists &lists)
{
    return keptSites(lists, [](const ServerSiteDetails &site) { return site.isFavorite(); });
}

QList<ServerSiteDetails> serverSitesInRegion(const ServerSiteDetailsLists &lists, Region region)
{
    if (region == Region::All)
        return lists.serverSites();
    return keptSites(lists, [region](const ServerSiteDetails &site) {
        return CountryCode::lookup(site.countryCode())->region() == region;
    });
}

ServerSiteDetails findServerSiteDetails(const ServerSiteDetailsLists &lists, const QString &id)
{
    for (const ServerSiteDetails &site : lists.serverSites()) {
        if (site.serverSiteId() == id)
            return site;
    }
    return ServerSiteDetails();
}

ServerSiteDetailsLists &globalServerSiteDetailsLists()
{
    static ServerSiteDetailsLists lists;
    return lists;
}

ServerSiteDetails chosenServerSiteDetails(const QString &id)
{
    const ServerSiteDetails site = findServerSiteDetails(globalServerSiteDetailsLists(), id);
    // The search reports no match by a default record, so comparing the ids tells the two cases
    // apart.
    return site.serverSiteId() == id ? site : ServerSiteDetails(id);
}
