#pragma once

#include "model/ProxySettings.h"

#include <QList>

class ConnectVia;

// The TCP kind through the proxy the setting names, for a site's OpenVPN
// choices; none for a direct connection or an unknown setting, which gets a
// debug line.
QList<const ConnectVia *> connectViaThroughProxy(ProxySettings setting);
