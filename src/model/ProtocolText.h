#pragma once

#include "model/ProxySettings.h"

#include <QString>

// Text forms of an OpenVPN transport protocol (0 "UDP", 1 "TCP") and of the
// proxy mode a site record was built under. Unknown values are logged and
// replaced by UDP or PROXY_DIRECT; none of these throws.
QString protocolToString(int protocol);
int protocolFromString(const QString &text);
QString proxyTypeToString(ProxySettings proxyType);
ProxySettings proxyTypeFromString(const QString &text);
