#pragma once

#include <QString>

// The key names of a connection choice. The backend's connection parameters
// write and read the same JSON and settings forms, so both use these.
namespace ConnectionJsonKey {
inline const QString tunnelType = QStringLiteral("tunneltype");
inline const QString serverSite = QStringLiteral("serversite");
inline const QString connectVia = QStringLiteral("connectvia");
inline const QString cipher = QStringLiteral("cipher");
inline const QString port = QStringLiteral("port");
inline const QString availablePorts = QStringLiteral("available-ports");
inline const QString auth = QStringLiteral("auth");
inline const QString secureTunnelMode = QStringLiteral("securetunnel-mode");
inline const QString shadowSocksPort = QStringLiteral("shadowsocks-port");
inline const QString wsTunnelPort = QStringLiteral("wstunnel-port");
} // namespace ConnectionJsonKey

// The settings form lives in a top-level group; three keys are spelled
// differently from their JSON twins, and stored files depend on it.
namespace ConnectionSettingsKey {
inline const QString group = QStringLiteral("connection-pref");
inline const QString serverSiteId = QStringLiteral("serverSiteid");
inline const QString connectVia = QStringLiteral("connectvia");
inline const QString cipher = QStringLiteral("cipher");
inline const QString port = QStringLiteral("port");
inline const QString availablePorts = QStringLiteral("availablePorts");
inline const QString availablePort = QStringLiteral("port");
inline const QString auth = QStringLiteral("auth");
inline const QString secureTunnelMode = QStringLiteral("securetunnelmode");
inline const QString shadowSocksPort = QStringLiteral("shadowsocks-port");
inline const QString wsTunnelPort = QStringLiteral("wstunnel-port");

// The site chosen when nothing is stored.
inline const QString defaultServerSiteId = QStringLiteral("USA-Dallas");
} // namespace ConnectionSettingsKey
