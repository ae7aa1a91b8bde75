#pragma once

#include "protection/UnboundDnsLookup.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class OsAbstraction;
class ReplyHandler;

// Fetches the WireGuard private key of a provider-managed dedicated site from
// the key service. It runs while black-hole routes are in place, so it looks
// the service up through its own resolver, sends to the address it found
// (each further attempt to the next) and lays host routes to the name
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

    // Why the last refresh failed, for the user, where the cause is one
    // (the service's name could not be looked up); empty otherwise.
    QString failureReason() const { return m_failureReason; }

    static constexpr int maximumAttempts = 6;
    static constexpr int timeoutMs = 45000;
    static constexpr qint64 maximumResponseBytes = 512000;

signals:
    void wireguardKeyReceived(QString wireguardKey);
    void wireguardKeyRefreshFailed();

private slots:
    void parseResponse(const QByteArray &response);
    void onFailure();
    void onUnauthorized();
    void onSslHandShakeFailure();
    void onHostLookedUp();

private:
    void sendKeyRequest();
    void acceptAddress(const QHostAddress &address);
    void failForLackOfAddress();

    int m_attempt = 0;
    QNetworkAccessManager *m_networkManager;
    OsAbstraction *m_os;
    UnboundDnsLookup m_resolver;
    QString m_username;
    QString m_ip;
    QString m_token;
    // "name" or "name:port" of the key service, and the name alone.
    QString m_serviceHost;
    QString m_serviceName;
    QList<QHostAddress> m_resolvedAddresses;
    QString m_failureReason;
    // One entry per protection that holds, to release as many.
    QList<QHostAddress> m_protectedAddresses;
    QPointer<ReplyHandler> m_reply;
};
