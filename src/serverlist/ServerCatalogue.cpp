#include "serverlist/ServerCatalogue.h"

#include "model/WireGuardConfig.h"
#include "serverlist/CsvServerSiteRow.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StoredServerSites.h"
#include "serverlist/WireGuardServerList.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <functional>
#include <optional>

namespace {

const QString csvFileName = QStringLiteral("configs2.csv");

using SiteBuilder = std::function<KelvoranServerSite(
    const QString &, const QString &, const QDir &, BackendSettings &, int)>;

// Read once per list rather than once per site: a catalogue has thousands.
int defaultOpenConnectPort(const QDir &configDir)
{
    return openConnectDefaultPort(readOpenConnectJson(configDir));
}

QList<KelvoranServerSite> buildListedSites(
    const QJsonObject &list, BackendSettings &settings, const SiteBuilder &build)
{
    const QDir configDir = settings.configDir();
    const int openConnectPort = defaultOpenConnectPort(configDir);
    const QJsonObject countries = list.value(QLatin1String("serverSites")).toObject();
    QList<KelvoranServerSite> sites;
    // QJsonObject keeps its keys sorted, so the file's own order never matters.
    for (auto country = countries.constBegin(); country != countries.constEnd(); ++country) {
        const QJsonObject cities = country.value().toObject();
        for (auto city = cities.constBegin(); city != cities.constEnd(); ++city)
            sites.append(build(country.key(), city.key(), configDir, settings, openConnectPort));
    }
    return sites;
}

} // namespace

QList<KelvoranServerSite> loadServerSites()
{
    return loadServerSitesFromConfigDir();
}

QList<KelvoranServerSite> loadServerSitesFromConfigDir()
{
    BackendSettings settings;
    if (!settings.hasConfigDir()) {
        qDebug() << "FATAL: configDir not set";
        return {};
    }
    return assembleServerSites(settings);
}

QList<KelvoranServerSite> assembleServerSites(BackendSettings &settings)
{
    // Dedicated and custom sites are never merged with the provider's lists,
    // even when an id happens to match.
    QList<KelvoranServerSite> sites = loadDedicatedIpSites(settings);
    sites.append(loadCustomWireGuardSites(settings));

    const QList<KelvoranServerSite> wireGuardSites = loadWireGuardSites(settings);
    const QList<KelvoranServerSite> openConnectSites = loadOpenConnectSites(settings);
    const QList<KelvoranServerSite> openVpnSites = readCsvServerSites(settings);
    sites.append(mergeServerSiteLists(openVpnSites, openConnectSites, wireGuardSites));
    return sites;
}

QList<KelvoranServerSite> loadDedicatedIpSites(BackendSettings &settings)
{
    return dedicatedIps(settings);
}

QList<KelvoranServerSite> loadCustomWireGuardSites(BackendSettings &settings)
{
    QList<KelvoranServerSite> sites;
    for (const WireGuardConfig &config : settings.wireGuardCustomConfigs())
        sites.append(customWireGuardSite(config));
    return sites;
}

QList<KelvoranServerSite> readCsvServerSites(BackendSettings &settings)
{
    const QDir configDir = settings.configDir();
    QFile file(configDir.filePath(csvFileName));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "FATAL: can not read " << file.fileName();
        return {};
    }

    const QJsonObject config5 = readConfig5Json(settings);
    const int openConnectPort = defaultOpenConnectPort(configDir);
    QList<KelvoranServerSite> sites;
    for (int lineNumber = 1; !file.atEnd(); ++lineNumber) {
        const std::optional<CsvServerSiteRow> row
            = CsvServerSiteRow::parse(file.readLine(), lineNumber);
        if (!row)
            continue;
        const QString countryCode = row->countryCode();
        const QString city = row->city();
        const QList<ShadowSocksConfig> shadowSocksConfigs = row->hasShadowSocks()
            ? siteShadowSocksConfigs(config5, countryCode, city)
            : QList<ShadowSocksConfig>();
        sites.append(buildOpenVpnSite(countryCode, city, row->udpConfigFile(), row->tcpConfigFile(),
            row->isStealth(), row->isBitTorrent(), configDir,
            siteCipherOptions(config5, countryCode, city), shadowSocksConfigs, row->geoLocation(),
            settings, openConnectPort));
    }
    return sites;
}

QList<KelvoranServerSite> loadOpenConnectSites(BackendSettings &settings)
{
    return buildOpenConnectServerSites(readOpenConnectJson(settings.configDir()), settings);
}

QList<KelvoranServerSite> loadWireGuardSites(BackendSettings &settings)
{
    return buildWireGuardServerSites(loadWireGuardJson(settings), settings);
}

QList<KelvoranServerSite> buildOpenConnectServerSites(
    const QJsonObject &openConnectList, BackendSettings &settings)
{
    return buildListedSites(openConnectList, settings, buildOpenConnectSite);
}

QList<KelvoranServerSite> buildWireGuardServerSites(
    const QJsonObject &wireGuardList, BackendSettings &settings)
{
    return buildListedSites(wireGuardList, settings, buildWireGuardSite);
}

QStringList allServerHostNames()
{
    const QList<KelvoranServerSite> sites = loadServerSites();
    if (sites.isEmpty())
        return {};

    BackendSettings settings;
    const QJsonObject wireGuardList = loadWireGuardJson(settings);
    QSet<QString> seen;
    QStringList hosts;
    const auto add = [&](const QString &host) {
        if (!seen.contains(host)) {
            seen.insert(host);
            hosts.append(host);
        }
    };
    for (const KelvoranServerSite &site : sites) {
        for (const QString &host : site.openVpnRemoteHosts(0))
            add(host);
        // What the site's wireGuardServers() answers, without reading the list per site.
        for (const QString &host :
            wireGuardCityServers(wireGuardList, site.countryCode(), site.city()))
            add(host);
        if (site.isDedicatedIp())
            add(site.dedicatedIp());
    }
    return hosts;
}
