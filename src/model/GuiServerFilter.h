#pragma once

#include "model/OpenVpnConfigCipher.h"
#include "model/Region.h"
#include "model/ServerSiteDetails.h"

#include <QList>
#include <QString>

class ConnectVia;
class QSettings;
class ServerSiteDetailsLists;
class TunnelType;

// Which server sites the server-list screen shows. A plain value; a type
// outside FilterType behaves as FilterAll everywhere.
class GuiServerFilter {
public:
    enum FilterType {
        FilterAll = 1,
        FilterDedicatedIps = 2,
        FilterRegion = 3,
        FilterStealthServers = 4,
        FilterObfuscate = 5,
        FilterFavorite = 6,
    };

    GuiServerFilter() = default;
    GuiServerFilter(int type, Region region);

    int type() const { return m_type; }
    Region region() const { return m_region; }

    QList<ServerSiteDetails> apply(const ServerSiteDetailsLists &lists) const;
    QString displayName() const;

    // The group "serversiteFilter" inside the settings' current group.
    void save(QSettings &settings) const;
    static GuiServerFilter load(QSettings &settings);

    // The filters offered to the user, in the order shown.
    static QList<GuiServerFilter> allFilters();

    // Sites chosen among the stealth or ObsTCP servers connect with OpenVPN.
    bool forcesTunnelType() const;
    const TunnelType *tunnelType() const;
    bool isStealthServers() const;
    const ConnectVia *openVpnConnectVia() const;
    // ObsTCP keeps only the groups of one obfuscated option.
    QList<OpenVpnConfigCipherList> filterCipherOptions(QList<OpenVpnConfigCipherList> groups) const;

private:
    int m_type = FilterAll;
    Region m_region = Region::All;
};
