#pragma once

#include "model/Region.h"
#include "model/ServerSiteDetails.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <functional>

// Every server site the backend reported, in one list; the kinds (dedicated
// IPs, stealth, obfuscated, favourites, regions) are derived from it on demand.
// Copies share the list until one of them changes.
class ServerSiteDetailsLists {
public:
    // Whether the first site comes before the second; a strict weak ordering.
    using Comparator = std::function<bool(const ServerSiteDetails &, const ServerSiteDetails &)>;

    ServerSiteDetailsLists() = default;
    explicit ServerSiteDetailsLists(const QList<ServerSiteDetails> &serverSites);
    virtual ~ServerSiteDetailsLists() = default;

    QList<ServerSiteDetails> serverSites() const { return m_serverSites; }
    int count() const { return m_serverSites.count(); }
    bool isEmpty() const { return m_serverSites.isEmpty(); }
    // The index must lie in 0 to count() - 1.
    ServerSiteDetails &at(int index);
    bool contains(const ServerSiteInterface &site) const;

    void sort(const Comparator &comparator);

    // One {"server-detail": record} per site, in list order.
    QJsonArray toJson() const;
    // Every element gives one site: a malformed one gives the empty record.
    static ServerSiteDetailsLists fromJson(const QJsonArray &array);
    // Reads the array under "all-servers-details" of a message payload.
    static ServerSiteDetailsLists fromJsonObject(const QJsonObject &payload);

private:
    QList<ServerSiteDetails> m_serverSites;
};

// Subsets in list order.
QList<ServerSiteDetails> dedicatedIpServerSites(const ServerSiteDetailsLists &lists);
QList<ServerSiteDetails> shadowSocksServerSites(const ServerSiteDetailsLists &lists);
QList<ServerSiteDetails> obfuscatedServerSites(const ServerSiteDetailsLists &lists);
QList<ServerSiteDetails> favoriteServerSites(const ServerSiteDetailsLists &lists);
// Region All keeps every site, also those of countries the table does not know.
QList<ServerSiteDetails> serverSitesInRegion(const ServerSiteDetailsLists &lists, Region region);

// The first site with the id, or the empty record.
ServerSiteDetails findServerSiteDetails(const ServerSiteDetailsLists &lists, const QString &id);

// The list the GUI received last. Readers sort and filter copies of it.
ServerSiteDetailsLists &globalServerSiteDetailsLists();

// The site a received or stored choice names: its record in the list the GUI
// received last, else a record holding only the id. A backend process has no
// such list; it looks the id up in its own catalogue, so the id must survive.
ServerSiteDetails chosenServerSiteDetails(const QString &id);
