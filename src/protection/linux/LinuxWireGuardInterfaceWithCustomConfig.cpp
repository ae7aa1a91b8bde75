/*
 * Runs a WireGuard link from a stored copy of the configuration. That copy supplies the private
 * key and also feeds the API object that answers through the callbacks. The network manager is
 * ignored.
 */
#include "protection/linux/LinuxWireGuardInterfaceWithCustomConfig.h"

#include "model/WireGuardException.h"
#include "protection/WireGuardApi.h"
#include "protection/WireGuardApiCreator.h"

#include <QDebug>

LinuxWireGuardInterfaceWithCustomConfig::LinuxWireGuardInterfaceWithCustomConfig(
    OsAbstraction *owner, const WireGuardConfig &config, const WireGuardLinkOptions &options)
    : AbstractLinuxWireGuardInterface(owner, options), m_config(config)
{
    // m_config is already initialized at this point, so linkPrivateKey can read it.
    setUpLink();
}

void LinuxWireGuardInterfaceWithCustomConfig::createWireGuardApi(
    QNetworkAccessManager *, WireGuardApiCallbacks *callbacks)
{
    replaceApi(WireGuardApiCreator::installed().createDirectCallbackApi(m_config, callbacks));
}

// The account's credentials mean nothing to a server of the user's own.
void LinuxWireGuardInterfaceWithCustomConfig::setUp(const QString &, const QString &)
{
    // The public key comes from the link itself; when the link cannot be read, no setup call is
    // made.
    if (const std::optional<WireGuardInterfaceDump> link = readLink())
        api().setupConnection(link->publicKey(), QString(), QString());
}

QByteArray LinuxWireGuardInterfaceWithCustomConfig::linkPrivateKey() const
{
    // An empty key throws instead of being returned, so no caller can go on with a blank key.
    const QByteArray key = m_config.privateKey().toLocal8Bit();
    if (key.isEmpty()) {
        qDebug() << "WireGuard: no private key found in configuration file";
        throw WireGuardException(QStringLiteral("WireGuard: PrivateKey could not be read"));
    }
    return key;
}
