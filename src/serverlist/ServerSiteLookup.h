#pragma once

#include "serverlist/KelvoranServerSite.h"

#include <QList>
#include <QString>

// Site lists keep the order of the catalogue files; ids compare exactly and
// the first site with an id wins.

// A copy of the site, or the record of no site (id "-").
KelvoranServerSite findServerSite(const QList<KelvoranServerSite> &sites, const QString &id);
bool containsServerSite(const QList<KelvoranServerSite> &sites, const QString &id);
// Throws std::invalid_argument "No ServerSite with the id: <id>" when there is none.
KelvoranServerSite &serverSiteById(QList<KelvoranServerSite> &sites, const QString &id);

// The catalogue: the OpenVPN sites, then the OpenConnect-only sites, then the
// WireGuard-only sites. A site of a later list that an earlier one already
// holds only marks the earlier record as listed there too. The OpenVPN list is
// taken by value: moved in, it becomes the result without a copy of its sites.
QList<KelvoranServerSite> mergeServerSiteLists(QList<KelvoranServerSite> openVpnSites,
    const QList<KelvoranServerSite> &openConnectSites,
    const QList<KelvoranServerSite> &wireGuardSites);
