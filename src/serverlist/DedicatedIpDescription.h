#pragma once

#include <QString>

class KelvoranServerSite;

// The line the dedicated-IP list of the settings dialog shows, e.g.
// "office (203.0.113.50 / Protocol: Any / OpenVpn Port: 0 / WireGuard Port: 1443)".
// Throws ServerSitePortFilterException when the OpenVPN port is out of range.
QString dedicatedIpDescription(const KelvoranServerSite &site);
