/*
 * Turns the plain entries in the settings into site records and back, so that callers can work
 * with sites alone. siteOf builds a site from an entry and entryOf copies the stored fields out of
 * one. Reading, replacing the list and storing a key go through siteOf, so they agree on which
 * entries are usable. Sites are matched by serverSiteId, which is worked out anew from each stored
 * element rather than read from the settings.
 */
#include "serverlist/StoredServerSites.h"

#include "model/WireGuardConfig.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSitePortFilter.h"
#include "serverlist/ServerSiteProtocolFilter.h"
#include "settings/BackendSettings.h"
#include "settings/DedicatedIpEntry.h"

#include <QDebug>
#include <optional>

namespace {

// The site of a stored element, or nothing when one of its ports is out of
// range: a damaged element must not take the whole list with it.
std::optional<KelvoranServerSite> siteOf(
    const DedicatedIpEntry &entry, const QDir &configDir, int defaultOpenConnectPort)
{
    // An entry without a port of its own takes the default, which then goes through the same check
    // below as a stored port.
    const int openConnectPort = entry.openConnectPort.value_or(defaultOpenConnectPort);
    try {
        // The cast makes a negative port huge: -1 becomes 4294967295 with a 32-bit unsigned, so
        // the range check meets it as a number far too large.
        const int openVpnPort
            = static_cast<int>(checkedPort(static_cast<unsigned>(entry.openVpnPort)).port());
        // These two calls are made only for their exception. They run even when the entry has
        // WireGuard or OpenConnect switched off, so a bad port there still drops the element.
        checkedPort(static_cast<unsigned>(entry.wireGuardPort));
        checkedPort(static_cast<unsigned>(openConnectPort));
        return buildDedicatedIpSite(entry.countryCode, entry.comment, entry.serverManaged,
            entry.ipAddress, configDir, normalizedProtocol(entry.openVpnProtocol).protocol(),
            openVpnPort, entry.wireGuardSupported, entry.wireGuardPort, entry.openConnectSupported,
            openConnectPort, entry.openVpnSupported, entry.wireGuardKeyData);
    } catch (const ServerSitePortFilterException &exception) {
        qWarning().noquote() << "Warning: stored dedicated IP" << entry.ipAddress
                             << "left out:" << exception.message();
        return std::nullopt;
    }
}

int defaultOpenConnectPort(BackendSettings &settings)
{
    return openConnectDefaultPort(readOpenConnectJson(settings.configDir()));
}

// The reverse of siteOf: the site's city goes back into the comment, where buildDedicatedIpSite
// got it. A field added to the entry must be handled in both, or a save loses it.
DedicatedIpEntry entryOf(const KelvoranServerSite &site)
{
    DedicatedIpEntry entry;
    entry.countryCode = site.countryCode();
    entry.comment = site.city();
    entry.serverManaged = site.isServerManaged();
    entry.ipAddress = site.dedicatedIp();
    entry.openVpnProtocol = site.dedicatedOpenVpnProtocol();
    entry.openVpnPort = site.dedicatedOpenVpnPort();
    entry.wireGuardSupported = site.isWireGuardSupported();
    entry.wireGuardPort = site.wireGuardPort();
    entry.openConnectSupported = site.isOpenConnectSupported();
    entry.openConnectPort = site.openConnectPort();
    entry.openVpnSupported = site.isOpenVpnSupported();
    entry.wireGuardKeyData = site.wireGuardKeyData();
    return entry;
}

} // namespace

QList<KelvoranServerSite> dedicatedIps(BackendSettings &settings)
{
    const QList<DedicatedIpEntry> entries = settings.dedicatedIpEntries();
    // Leaves before the OpenConnect list is read from disk, which only entries would need.
    if (entries.isEmpty())
        return {};
    const QDir configDir = settings.configDir();
    const int openConnectPort = defaultOpenConnectPort(settings);
    QList<KelvoranServerSite> sites;
    for (const DedicatedIpEntry &entry : entries) {
        if (const std::optional<KelvoranServerSite> site
            = siteOf(entry, configDir, openConnectPort))
            sites.append(*site);
    }
    return sites;
}

void setDedicatedIps(BackendSettings &settings, const QList<KelvoranServerSite> &sites)
{
    // The stored elements that make no site were never among the sites: they
    // are carried over, with their keys, rather than lost.
    QList<int> unreadable;
    if (settings.hasConfigDir()) {
        const QList<DedicatedIpEntry> stored = settings.dedicatedIpEntries();
        const QDir configDir = settings.configDir();
        const int openConnectPort = defaultOpenConnectPort(settings);
        // Collects positions in the list as it is stored now, so they hold only until that list is
        // replaced. With three elements and a port of 70000 in the second, the result is [1].
        for (int index = 0; index < stored.size(); ++index) {
            if (!siteOf(stored.at(index), configDir, openConnectPort))
                unreadable.append(index);
        }
    }
    QList<DedicatedIpEntry> entries;
    for (const KelvoranServerSite &site : sites) {
        if (site.isDedicatedIp())
            entries.append(entryOf(site));
    }
    settings.setDedicatedIpEntries(entries, unreadable);
}

void setDedicatedIpWireGuardPrivateKey(BackendSettings &settings, const KelvoranServerSite &site)
{
    if (!settings.hasConfigDir())
        return;
    const QDir configDir = settings.configDir();
    const int openConnectPort = defaultOpenConnectPort(settings);
    const QString id = site.serverSiteId();
    // The condition rebuilds each site with the same directory and default port as dedicatedIps,
    // so the ids are comparable. An element that makes no site never matches.
    settings.setDedicatedIpWireGuardKeyData(
        [&](const DedicatedIpEntry &entry) {
            const std::optional<KelvoranServerSite> stored
                = siteOf(entry, configDir, openConnectPort);
            return stored && stored->serverSiteId() == id;
        },
        site.wireGuardKeyData());
}

// Compares ids as wireGuardCustomConfigFor does, so a true here means that call finds a stored
// record.
bool hasWireGuardCustomConfig(BackendSettings &settings, const KelvoranServerSite &site)
{
    const QString id = site.serverSiteId();
    for (const WireGuardConfig &config : settings.wireGuardCustomConfigs()) {
        if (customWireGuardSite(config).serverSiteId() == id)
            return true;
    }
    return false;
}

WireGuardConfig wireGuardCustomConfigFor(BackendSettings &settings, const KelvoranServerSite &site)
{
    const QString id = site.serverSiteId();
    for (const WireGuardConfig &config : settings.wireGuardCustomConfigs()) {
        if (customWireGuardSite(config).serverSiteId() == id)
            return config;
    }
    return WireGuardConfig();
}
