/*
 * Assembles the list of sites from the stored settings and the files of the configuration
 * directory. loadServerSites() checks for the directory and hands over to assembleServerSites(),
 * which builds the WireGuard, OpenConnect and CSV lists, merges them and puts the stored sites in
 * front. The three lists share one CatalogueLoad, so its settings are not fetched again for each
 * site. allServerHostNames() walks the finished catalogue and collects its hosts.
 */
#include "serverlist/ServerCatalogue.h"

#include "base/UserFile.h"
#include "model/WireGuardConfig.h"
#include "serverlist/CsvServerSiteRow.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/SharedSiteOptions.h"
#include "serverlist/StoredServerSites.h"
#include "serverlist/WireGuardServerList.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <optional>

namespace {

const QString csvFileName = QStringLiteral("configs2.csv");

// What one load reads once and hands to each of the thousands of sites it
// builds. Nothing outlives the load.
struct CatalogueLoad {
    QDir configDir;
    QJsonObject openConnectList;
    int openConnectPort = 0;
    // Checked per site: each site logs an unknown stored choice, as
    // BackendSettings::proxySettings does.
    QString proxySettingsText;
    // Used for the CSV sites only; the builders of the JSON lists have no parameter for it.
    StoredSiteSettings siteSettings;
};

CatalogueLoad startLoad(BackendSettings &settings)
{
    CatalogueLoad load;
    load.configDir = settings.configDir();
    // Comes before the port, which is worked out from this list.
    load.openConnectList = readOpenConnectJson(load.configDir);
    load.openConnectPort = openConnectDefaultPort(load.openConnectList);
    load.proxySettingsText = settings.proxySettingsText();
    load.siteSettings = settings.storedSiteSettings();
    return load;
}

using SiteBuilder
    = KelvoranServerSite (*)(const QString &, const QString &, const QDir &, ProxySettings, int);

// Serves both JSON lists, which share the "serverSites" layout and differ only in the builder.
// Every builder gets the OpenConnect port, the WireGuard one included. A country whose value is
// not an object adds no sites.
QList<KelvoranServerSite> buildListedSites(
    const QJsonObject &list, const CatalogueLoad &load, SiteBuilder build)
{
    const QJsonObject countries = list.value(QLatin1String("serverSites")).toObject();
    QList<KelvoranServerSite> sites;
    // QJsonObject keeps its keys sorted, so the file's own order never matters.
    for (auto country = countries.constBegin(); country != countries.constEnd(); ++country) {
        const QJsonObject cities = country.value().toObject();
        // The builder is given the two keys, not the city's value, so it has to find further
        // details through the configuration directory.
        for (auto city = cities.constBegin(); city != cities.constEnd(); ++city)
            sites.append(build(country.key(), city.key(), load.configDir,
                BackendSettings::proxySettingsFrom(load.proxySettingsText), load.openConnectPort));
    }
    return sites;
}

QList<KelvoranServerSite> readCsvSites(BackendSettings &settings, const CatalogueLoad &load)
{
    const QString path = load.configDir.filePath(csvFileName);
    const std::optional<QByteArray> read = UserFile::readOrWarn(path);
    if (!read) {
        qDebug() << "FATAL: can not read " << path;
        // The caller goes on with an empty list, so the sites of the other sources still appear.
        return {};
    }

    // Read after the CSV file, so an unreadable CSV file costs no second read. One object answers
    // for all rows.
    SharedSiteOptions options(readConfig5Json(settings));
    const QByteArray &content = *read;
    QList<KelvoranServerSite> sites;
    // Counts every line, rejected ones too, because the loop header raises it even after a
    // continue. The number handed to the parser therefore matches the line in the file.
    int lineNumber = 1;
    // Lines as QIODevice::readLine gives them, read in place.
    for (int start = 0; start < content.size(); ++lineNumber) {
        const int newline = content.indexOf('\n', start);
        // A line includes its newline, and the last one may lack it. For "a\nbc" the first pass
        // has start 0 and next 2, the second finds no newline and takes next from the size, 4.
        const int next = newline < 0 ? content.size() : newline + 1;
        const std::optional<CsvServerSiteRow> row
            = CsvServerSiteRow::parse(content.constData() + start, next - start, lineNumber);
        // Must move on before the check below; a rejected row would otherwise be parsed again
        // forever.
        start = next;
        if (!row)
            continue;
        const QString countryCode = row->countryCode();
        const QString city = row->city();
        // A row without ShadowSocks gets an empty list, not the default servers that a lookup
        // could return.
        const QList<ShadowSocksConfig> shadowSocksConfigs = row->hasShadowSocks()
            ? options.shadowSocksConfigs(countryCode, city)
            : QList<ShadowSocksConfig>();
        const QList<OpenVpnConfigCipher> cipherOptions = options.cipherOptions(countryCode, city);
        const ProxySettings proxySetting
            = BackendSettings::proxySettingsFrom(load.proxySettingsText);
        sites.append(buildOpenVpnSite(countryCode, city, row->udpConfigFile(), row->tcpConfigFile(),
            row->isStealth(), row->isBitTorrent(), load.configDir, cipherOptions,
            shadowSocksConfigs, row->geoLocation(), proxySetting, load.siteSettings,
            load.openConnectPort));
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
        // Leaves out the dedicated and custom sites as well, since these are added only in
        // assembleServerSites().
        return {};
    }
    return assembleServerSites(settings);
}

QList<KelvoranServerSite> assembleServerSites(BackendSettings &settings)
{
    // Dedicated and custom sites are never merged with the provider's lists,
    // even when an id happens to match.
    QList<KelvoranServerSite> storedSites = loadDedicatedIpSites(settings);
    storedSites.append(loadCustomWireGuardSites(settings));

    const QJsonObject wireGuardList = loadWireGuardJson(settings);
    const CatalogueLoad load = startLoad(settings);
    const QList<KelvoranServerSite> wireGuardSites
        = buildListedSites(wireGuardList, load, buildWireGuardSite);
    const QList<KelvoranServerSite> openConnectSites
        = buildListedSites(load.openConnectList, load, buildOpenConnectSite);
    QList<KelvoranServerSite> sites
        = mergeServerSiteLists(readCsvSites(settings, load), openConnectSites, wireGuardSites);
    // The few stored sites go in front, so the thousands of others are not copied.
    for (auto site = storedSites.crbegin(); site != storedSites.crend(); ++site)
        sites.prepend(*site);
    // The backward walk above keeps the stored order: for stored sites A and B it prepends B, then
    // A, and the list starts with A, B.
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
    return readCsvSites(settings, startLoad(settings));
}

QList<KelvoranServerSite> loadOpenConnectSites(BackendSettings &settings)
{
    const CatalogueLoad load = startLoad(settings);
    return buildListedSites(load.openConnectList, load, buildOpenConnectSite);
}

QList<KelvoranServerSite> loadWireGuardSites(BackendSettings &settings)
{
    const QJsonObject wireGuardList = loadWireGuardJson(settings);
    // startLoad() reads openconnect.json here too, because the builder takes the port derived from
    // it.
    return buildListedSites(wireGuardList, startLoad(settings), buildWireGuardSite);
}

QList<KelvoranServerSite> buildOpenConnectServerSites(
    const QJsonObject &openConnectList, BackendSettings &settings)
{
    // The sites come from the list handed in, but the port comes from the openconnect.json in the
    // configuration directory, which startLoad() reads.
    return buildListedSites(openConnectList, startLoad(settings), buildOpenConnectSite);
}

QList<KelvoranServerSite> buildWireGuardServerSites(
    const QJsonObject &wireGuardList, BackendSettings &settings)
{
    return buildListedSites(wireGuardList, startLoad(settings), buildWireGuardSite);
}

QStringList allServerHostNames()
{
    const QList<KelvoranServerSite> sites = loadServerSites();
    // Also covers a missing configuration directory, and returns before wireguard.json is read.
    if (sites.isEmpty())
        return {};

    BackendSettings settings;
    // A read of its own, separate from the one that built the catalogue, and shared by all sites
    // in the loop below.
    const QJsonObject wireGuardList = loadWireGuardJson(settings);
    // The set answers whether a host is known without searching the growing list; both must be
    // filled together, as add does.
    QSet<QString> seen;
    QStringList hosts;
    const auto add = [&](const QString &host) {
        if (!seen.contains(host)) {
            seen.insert(host);
            hosts.append(host);
        }
    };
    for (const KelvoranServerSite &site : sites) {
        // The argument 0 selects the UDP configuration file; hosts named only in a TCP file are
        // not collected.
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
