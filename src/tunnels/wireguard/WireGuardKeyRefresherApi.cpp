#include "tunnels/wireguard/WireGuardKeyRefresherApi.h"

#include <QDebug>
#include <QMetaObject>

WireGuardKeyRefresherApi::WireGuardKeyRefresherApi(QNetworkAccessManager *manager,
    OsAbstraction *os, const QString &username, const QString &ip, const QString &token)
    : m_networkManager(manager), m_os(os), m_username(username), m_ip(ip), m_token(token)
{
}

WireGuardKeyRefresherApi::~WireGuardKeyRefresherApi() = default;

void WireGuardKeyRefresherApi::getWireguardKey()
{
    qWarning() << "WireGuardKeyRefresherApi: the key service client is not built yet";
    QMetaObject::invokeMethod(
        this, &WireGuardKeyRefresherApi::wireguardKeyRefreshFailed, Qt::QueuedConnection);
}
