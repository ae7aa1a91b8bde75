#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// The port to the kernel's WireGuard links: every operation that creates,
// configures, queries or deletes a link goes through it. Owners hold the
// implementation through a QSharedPointer made with the concrete type, which
// deletes it as that type; the interface itself cannot be deleted.
//
// Every bool is true on success. Keys never travel on a command line: private
// and preshared keys go through files or standard input.
class WireGuardUtility {
public:
    virtual bool setConf(const QString &interface, const QString &configurationPath) = 0;
    virtual bool addInterface(const QString &interface) = 0;
    virtual bool deleteInterface(const QString &interface) = 0;
    virtual bool setPrivateKey(const QString &interface, const QString &privateKeyPath) = 0;
    // allowedIps and prefixLengths pair up by index; lists of unequal length
    // are refused. An empty preshared key sets none.
    virtual bool setPeer(const QString &interface, const QString &publicKey,
        const QString &presharedKey, const QList<QHostAddress> &allowedIps,
        const QList<int> &prefixLengths, const QHostAddress &endpoint, int port,
        int persistentKeepalive)
        = 0;
    // The tool's output; empty on failure.
    virtual QByteArray latestHandshakes(const QString &interface) = 0;
    virtual QByteArray transfer(const QString &interface) = 0;
    // A new private key as the tool prints it, trailing line feed included;
    // empty on failure.
    virtual QString genKey() = 0;
    // The public key of privateKey with its trailing line feed; empty on failure.
    virtual QByteArray pubKey(const QString &privateKey) = 0;
    // The link in the tab-separated dump form, private key included; empty on
    // failure, also when the link does not exist.
    virtual QByteArray dump(const QString &interface) = 0;
    virtual bool addAddress(const QString &interface, const QHostAddress &address, int prefixLength)
        = 0;
    virtual bool removePeer(const QString &interface, const QString &publicKey) = 0;
    virtual bool setMtu(const QString &interface, int mtu) = 0;

protected:
    ~WireGuardUtility() = default;
};
