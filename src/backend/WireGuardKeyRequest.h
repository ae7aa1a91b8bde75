#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class OsAbstraction;
class QNetworkAccessManager;

// One request for a dedicated WireGuard site's private key: who asks, for
// which address, and where the answer goes (exactly one of the two). A
// failure carries the reason to show the user, or none.
struct WireGuardKeyRequest {
    QString username;
    QString dedicatedIp;
    QString securityToken;
    std::function<void(const QString &key)> received;
    std::function<void(const QString &reason)> failed;
};

// Starts a request. The object answered carries it: deleting it ends the
// request, and no answer comes after that.
using WireGuardKeyRequester
    = std::function<std::unique_ptr<QObject>(const WireGuardKeyRequest &request)>;

// Requests the key from the provider's key service. Neither pointer is owned.
WireGuardKeyRequester keyServiceRequester(QNetworkAccessManager *manager, OsAbstraction *os);
