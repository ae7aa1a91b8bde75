/*
 * Builds the text line for a dedicated-IP site from its city, address, OpenVPN protocol and one
 * port part for each tunnel type it supports.
 */
#include "serverlist/DedicatedIpDescription.h"

#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerSitePortFilter.h"
#include "serverlist/ServerSiteProtocolFilter.h"

QString dedicatedIpDescription(const KelvoranServerSite &site)
{
    // A negative port wraps to a huge one, which the check rejects as well.
    const QString openVpn = site.isDedicatedOpenVpnSupported()
        ? QStringLiteral(" / OpenVpn Port: %1")
              .arg(checkedPort(static_cast<unsigned>(site.dedicatedOpenVpnPort())).port())
        : QString();
    const QString openConnect = site.isDedicatedOpenConnectSupported()
        ? QStringLiteral(" / OpenConnect Port: %1").arg(site.openConnectPort())
        : QString();
    const QString wireGuard = site.isDedicatedWireGuardSupported()
        ? QStringLiteral(" / WireGuard Port: %1").arg(site.wireGuardPort())
        : QString();
    // Unsupported types add an empty part; with none supported the line ends in " / -)".
    QString ports = QStringLiteral("%1%2%3").arg(openVpn, openConnect, wireGuard);
    if (ports.isEmpty())
        ports = QStringLiteral(" / -");
    // The arguments are filled in together, so a "%1" inside a city name stays as it is.
    return QStringLiteral("%1 (%2 / Protocol: %3%4)")
        .arg(site.city(), site.dedicatedIp(),
            protocolOrAny(normalizedProtocol(site.dedicatedOpenVpnProtocol())), ports);
}
