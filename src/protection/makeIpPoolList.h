#pragma once

#include "protection/ShuffleIpPoolList.h"

#include <QHostAddress>
#include <QSharedPointer>
#include <QStringList>

#include <optional>

// A site's address list as pools: one pool per host name, in order, then
// one static pool of the literal addresses (also when there is none). The
// lists are not reset, so they keep this order until their first reset.
QSharedPointer<ShuffleIpPoolList> makeConfigIpPoolList(const QStringList &addresses);
QSharedPointer<ShuffleIpPoolList> makeCacheIpPoolList(const QStringList &addresses);

// Fills the connection's list anew. It tries the dedicated IP (given for a
// dedicated-IP site only), then the site's pinned IP, then the local cache
// (only with "refresh-local-dns-cache" on), then "dns.json" and the literal
// addresses of the remote hosts. With reset the list is reset (its shuffled
// members drawn anew) before it is logged, as a connection attempt uses it.
void fillConnectionIpPoolList(IpPoolList &list, const QStringList &remoteHosts,
    const QString &serverSiteId, const std::optional<QHostAddress> &dedicatedIp,
    bool reset = false);
