#pragma once

#include "serverlist/KelvoranServerSite.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

class BackendSettings;

// The server catalogue: every site the user can connect to, assembled from the
// settings and the configuration directory on every request, never cached, so
// a new configuration bundle or account reply shows at the next question. Each
// caller gets its own copy. None of these functions throws.
//
// Order: dedicated-IP sites, custom WireGuard sites, the sites of configs2.csv
// in file order, then the sites only openconnect.json lists, then those only
// wireguard.json lists. The three provider lists are merged by site id.

// The catalogue of the user's settings.
QList<KelvoranServerSite> loadServerSites();
// The same; empty, with a debug line, when no configuration directory is set.
QList<KelvoranServerSite> loadServerSitesFromConfigDir();
QList<KelvoranServerSite> assembleServerSites(BackendSettings &settings);

QList<KelvoranServerSite> loadDedicatedIpSites(BackendSettings &settings);
QList<KelvoranServerSite> loadCustomWireGuardSites(BackendSettings &settings);
// configs2.csv in file order; empty, with a debug line, when it cannot be read.
QList<KelvoranServerSite> readCsvServerSites(BackendSettings &settings);
QList<KelvoranServerSite> loadOpenConnectSites(BackendSettings &settings);
QList<KelvoranServerSite> loadWireGuardSites(BackendSettings &settings);
// One site per country and city of the list, both in ascending key order.
QList<KelvoranServerSite> buildOpenConnectServerSites(
    const QJsonObject &openConnectList, BackendSettings &settings);
QList<KelvoranServerSite> buildWireGuardServerSites(
    const QJsonObject &wireGuardList, BackendSettings &settings);

// The distinct hosts of the catalogue, in no particular order: the "remote"
// hosts of every site's UDP configuration file, every site's WireGuard servers
// and every dedicated address.
QStringList allServerHostNames();
