/*
 * Makes the wg wrapper and draws private keys through a wrapper that the caller's function
 * supplies.
 */
#include "protection/WireGuardUtilityFactory.h"

#include "model/WireGuardException.h"
#include "protection/linux/LinuxWireGuardImpl.h"

#include <QDebug>

QSharedPointer<WireGuardUtility> createWireGuardUtility()
{
    return QSharedPointer<WireGuardUtility>(new LinuxWireGuardImpl());
}

QString generateWireGuardPrivateKey(const std::function<QSharedPointer<WireGuardUtility>()> &create)
{
    try {
        // Making the wrapper can throw as well, so create() runs inside the try.
        return create()->genKey();
    } catch (const WireGuardException &error) {
        qWarning().noquote() << "WireGuard: cannot make a private key:" << error.message;
        return QString();
    }
}
