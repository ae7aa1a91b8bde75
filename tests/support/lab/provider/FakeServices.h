#pragma once

#include "HttpExchange.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QString>

// The provider's exchanges as the client speaks them, each checking what the
// real service checks: the version query's checksum header, the account
// query's key, the announcement key, the key service's token, the setup API's
// Basic credentials. "web" serves the web host's paths; "vpn" serves a VPN
// server's setup API and public-IP endpoint and registers WireGuard peers on
// the server's link.
class FakeServices {
public:
    explicit FakeServices(const QJsonObject &config);

    // Where the request came from and which local address took it.
    HttpReply answer(
        const HttpRequest &request, const QHostAddress &source, const QHostAddress &local);

private:
    HttpReply version(const HttpRequest &request) const;
    HttpReply file(const QString &name, const QByteArray &contentType) const;
    HttpReply account(const HttpRequest &request) const;
    HttpReply announcements(const HttpRequest &request) const;
    HttpReply wireGuardKey(const HttpRequest &request) const;
    HttpReply setup(const HttpRequest &request, const QHostAddress &local, bool dynamic);
    HttpReply reauth(const HttpRequest &request) const;
    HttpReply teardown(const HttpRequest &request);
    bool authorized(const HttpRequest &request) const;
    // The first address of the pool no peer holds, other than excluded.
    QString freeAddress(const QString &excluded) const;
    bool wg(const QStringList &arguments, QString *error) const;

    QJsonObject m_config;
    QString m_role;
    // WireGuard public key -> client address handed out.
    QMap<QString, QString> m_peers;
};
