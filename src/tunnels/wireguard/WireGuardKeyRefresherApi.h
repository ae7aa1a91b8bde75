#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class OsAbstraction;

// Fetches the WireGuard private key of a provider-managed dedicated site from
// the key service. It runs while black-hole routes are in place, so it looks
// the service up through its own resolver and lays host routes to the name
// servers and to the service; destroying the object takes them back, also
// in the middle of a request.
class WireGuardKeyRefresherApi : public QObject {
    Q_OBJECT

public:
    // Neither the manager nor the OS layer is owned; both outlive the object.
    WireGuardKeyRefresherApi(QNetworkAccessManager *manager, OsAbstraction *os,
        const QString &username, const QString &ip, const QString &token);
    ~WireGuardKeyRefresherApi() override;

    // Starts the refresh; it ends in exactly one of the two signals unless the
    // object is destroyed first.
    void getWireguardKey();

signals:
    void wireguardKeyReceived(QString wireguardKey);
    void wireguardKeyRefreshFailed();

private:
    QNetworkAccessManager *m_networkManager;
    OsAbstraction *m_os;
    QString m_username;
    QString m_ip;
    QString m_token;
};
