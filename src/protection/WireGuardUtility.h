#pragma once

#include <QByteArray>
#include <QString>

// The port to the WireGuard command-line tool. Owners hold the implementation
// through a QSharedPointer made with the concrete type, which deletes it as
// that type; the interface itself cannot be deleted.
class WireGuardUtility {
public:
    // A new private key as the tool prints it, trailing line feed included;
    // empty when the tool fails.
    virtual QString genKey() = 0;
    // The public key of privateKey with its trailing line feed; empty on failure.
    virtual QByteArray pubKey(const QString &privateKey) = 0;

protected:
    ~WireGuardUtility() = default;
};
