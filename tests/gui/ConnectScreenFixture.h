/*
 * Builds the server sites and catalogues that connect screen tests work on. Each named city goes
 * through connectSite(), which fills in details for all three tunnels and passes a bit mask on to
 * say which of them the site has. catalogue() wraps a list of such sites, and tunnelTypeNames()
 * reads back what a model offers.
 */
#pragma once

#include "model/ConnectVia.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiConnectModelHelper.h"

#include <QSet>
#include <QString>

namespace kelvoran::test {

// Single bits, so that a site can combine them: OpenVpn | WireGuard is 5.
enum Tunnels { OpenVpn = 1, OpenConnect = 2, WireGuard = 4 };

// A site of the connect screen's catalogues: OpenVPN over UDP 1194 and TCP 443.
inline ServerSiteDetails connectSite(const QString &countryCode, const QString &city,
    double latitude, double longitude, int tunnels, bool shadowSocks = false,
    const QString &dedicatedIp = QString())
{
    const OpenVpnDetails openVpn(
        { OpenVpnConnectionDetails(0, { "AES-256-GCM" }, 1194, "", 0, false),
            OpenVpnConnectionDetails(1, { "AES-256-GCM" }, 443, "", 0, false) },
        shadowSocks, shadowSocks ? QSet<int> { 8388 } : QSet<int>());
    // A dedicated IP replaces the city in the first argument, which is "DEU-Berlin" without one.
    return ServerSiteDetails(countryCode + "-" + (dedicatedIp.isEmpty() ? city : dedicatedIp),
        countryCode, city, openVpn,
        OpenConnectDetails({ ConnectVia::udp(), ConnectVia::tcp() }, 443),
        WireGuardDetails({ 1443, 51820 }, 0), GeoLocation(QString(), latitude, longitude),
        ProxySettings::DIRECT, QHostAddress(), false, dedicatedIp, tunnels & OpenVpn,
        tunnels & OpenConnect, tunnels & WireGuard, {}, {}, false);
}

// Berlin and Aachen share one place, so only their names order them.
inline ServerSiteDetails berlin()
{
    return connectSite("DEU", "Berlin", 52.52, 13.40, OpenVpn | WireGuard, true);
}
inline ServerSiteDetails aachen()
{
    return connectSite("DEU", "Aachen", 52.52, 13.40, OpenVpn | WireGuard);
}
inline ServerSiteDetails paris()
{
    return connectSite("FRA", "Paris", 48.86, 2.35, OpenVpn | OpenConnect);
}
inline ServerSiteDetails dallas()
{
    return connectSite("USA", "Dallas", 32.78, -96.80, OpenVpn | OpenConnect | WireGuard);
}
inline ServerSiteDetails tokyo()
{
    return connectSite("JPN", "Tokyo", 35.68, 139.69, OpenVpn);
}

inline ServerSiteDetailsLists catalogue(const QList<ServerSiteDetails> &sites)
{
    return ServerSiteDetailsLists(sites);
}

inline ServerSiteDetailsLists fullCatalogue()
{
    // Sorted neither by country nor by city, and Berlin comes before Aachen, so a sorted result
    // cannot simply be the input order.
    return catalogue({ paris(), berlin(), tokyo(), dallas(), aachen() });
}

inline QStringList tunnelTypeNames(const QmlGuiConnectModel &model)
{
    QStringList names;
    // The model's own order is kept, so comparing the list also checks the order.
    for (int i = 0; i < model.tunnelTypeCount(); ++i)
        names << model.tunnelTypeAt(i)->name();
    return names;
}

} // namespace kelvoran::test
