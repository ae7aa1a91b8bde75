/*
 * Maps a filter type and region to a list of server sites, a label, a settings entry and
 * connection defaults. One table ties each type to its stored key and label; apply, displayName
 * and save reach it by type through kindOf, while load searches it by key. The tunnel, transport
 * and cipher methods compare the stored type directly, and a type outside the table matches none
 * of their tests, so it gets the same answers there as the All filter.
 */
#include "model/GuiServerFilter.h"

#include "model/ConnectVia.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"

#include <QDebug>
#include <QSettings>

namespace {

const QString groupName = QStringLiteral("serversiteFilter");
const QString typeKey = QStringLiteral("filterType");
const QString regionKeyName = QStringLiteral("filterRegion");

// The key is the text that save stores and load compares, so renaming one makes filters already
// stored under the old text load as the default.
struct Kind {
    GuiServerFilter::FilterType type;
    const char *key;
    const char *displayName;
};

// FilterRegion shows its region's name in place of its own.
const Kind kinds[] = {
    { GuiServerFilter::FilterAll, "all", "All" },
    { GuiServerFilter::FilterDedicatedIps, "dedicated-ips", "Dedicated IPs" },
    { GuiServerFilter::FilterRegion, "region", nullptr },
    { GuiServerFilter::FilterStealthServers, "stealth-servers", "Stealth Servers" },
    { GuiServerFilter::FilterObfuscate, "obfuscate", "ObsTCP" },
    { GuiServerFilter::FilterFavorite, "favorite", "Favorite" },
};

// The fallback is the first row, so the All row must stay first in the table; type 9, for example,
// gets that row.
const Kind &kindOf(int type)
{
    for (const Kind &kind : kinds) {
        if (kind.type == type)
            return kind;
    }
    return kinds[0];
}

} // namespace

GuiServerFilter::GuiServerFilter(int type, Region region) : m_type(type), m_region(region) { }

QList<ServerSiteDetails> GuiServerFilter::apply(const ServerSiteDetailsLists &lists) const
{
    // Switching on the looked-up type turns an unknown number into FilterAll before any case is
    // chosen.
    switch (kindOf(m_type).type) {
    case FilterDedicatedIps:
        return dedicatedIpServerSites(lists);
    case FilterRegion:
        return serverSitesInRegion(lists, m_region);
    case FilterStealthServers:
        return shadowSocksServerSites(lists);
    case FilterObfuscate:
        return obfuscatedServerSites(lists);
    case FilterFavorite:
        return favoriteServerSites(lists);
    case FilterAll:
        break;
    }
    return lists.serverSites();
}

QString GuiServerFilter::displayName() const
{
    const Kind &kind = kindOf(m_type);
    // The region row has no label of its own, so it must be answered before the label is
    // converted.
    if (kind.type == FilterRegion)
        return regionDisplayName(m_region);
    return QString::fromLatin1(kind.displayName);
}

void GuiServerFilter::save(QSettings &settings) const
{
    const Kind &kind = kindOf(m_type);
    settings.beginGroup(groupName);
    settings.setValue(typeKey, QString::fromLatin1(kind.key));
    // Other kinds leave a stored region alone.
    if (kind.type == FilterRegion)
        settings.setValue(regionKeyName, regionKey(m_region));
    settings.endGroup();
}

GuiServerFilter GuiServerFilter::load(QSettings &settings)
{
    settings.beginGroup(groupName);
    // A store without a filter yields "all", which matches the first row and so loads without a
    // warning.
    const QString type = settings.value(typeKey, QStringLiteral("all")).toString();
    const QString region = settings.value(regionKeyName, QStringLiteral("all")).toString();
    settings.endGroup();

    for (const Kind &kind : kinds) {
        if (type == QLatin1String(kind.key)) {
            // The stored region counts only for the region kind. After saving Asia and then
            // Favorite, the region key still holds Asia, yet the loaded filter carries
            // Region::All.
            return GuiServerFilter(
                kind.type, kind.type == FilterRegion ? regionFromKey(region) : Region::All);
        }
    }
    qWarning().noquote() << "Unknown Server Filter found: " + type;
    return GuiServerFilter();
}

QList<GuiServerFilter> GuiServerFilter::allFilters()
{
    QList<GuiServerFilter> filters {
        GuiServerFilter(FilterAll, Region::All),
        GuiServerFilter(FilterDedicatedIps, Region::All),
        GuiServerFilter(FilterStealthServers, Region::All),
        GuiServerFilter(FilterObfuscate, Region::All),
        GuiServerFilter(FilterFavorite, Region::All),
    };
    // Casting a running number back to Region relies on the enumerators from Asia to Africa being
    // consecutive.
    for (int region = Region::Asia; region <= Region::Africa; ++region)
        filters.append(GuiServerFilter(FilterRegion, Region(region)));
    return filters;
}

bool GuiServerFilter::forcesTunnelType() const
{
    return m_type == FilterStealthServers || m_type == FilterObfuscate;
}

const TunnelType *GuiServerFilter::tunnelType() const
{
    // WireGuard is also the answer when nothing is forced, so only forcesTunnelType tells whether
    // the filter insists on a type.
    return forcesTunnelType() ? TunnelType::openVpn() : TunnelType::wireGuard();
}

bool GuiServerFilter::isStealthServers() const
{
    return m_type == FilterStealthServers;
}

const ConnectVia *GuiServerFilter::openVpnConnectVia() const
{
    return isStealthServers() ? ConnectVia::tcp() : ConnectVia::udp();
}

QList<OpenVpnConfigCipherList> GuiServerFilter::filterCipherOptions(
    QList<OpenVpnConfigCipherList> groups) const
{
    if (m_type != FilterObfuscate)
        return groups;
    QList<OpenVpnConfigCipherList> kept;
    for (const OpenVpnConfigCipherList &group : groups) {
        if (singleOptionIsObfuscated(group))
            kept.append(group);
    }
    return kept;
}
