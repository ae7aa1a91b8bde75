#pragma once

#include <QString>

// The provider's WireGuard setup service as a WireGuard interface uses it.
// Nothing is returned: outcomes arrive later through the callbacks the
// implementation was made with.
class WireGuardApi {
public:
    virtual ~WireGuardApi() = default;

    // Asks the server to add this client and assign its address.
    virtual void setupConnection(
        const QString &publicKey, const QString &userName, const QString &password)
        = 0;
    // The same, always asking for a dynamic address.
    virtual void setupConnectionForceDynamicIp(
        const QString &publicKey, const QString &userName, const QString &password)
        = 0;
    // Asks the server to drop this client.
    virtual void tearDownConnection(const QString &publicKey) = 0;
    // Renews the client's registration.
    virtual void reAuthConnect(
        const QString &publicKey, const QString &userName, const QString &password)
        = 0;
    virtual void setHost(const QString &host) = 0;
    virtual void setPort(int port) = 0;
};
