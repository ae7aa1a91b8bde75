#pragma once

#include <QNetworkRequest>
#include <QUrl>

// A request to a VPN server's own API: never answered from a cache, and
// allowed down to TLS 1.2, since those servers may speak no newer version.
QNetworkRequest vpnServerRequest(const QUrl &url);
