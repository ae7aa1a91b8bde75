/*
 * Supplies the private key for the link and carries the connection's requests to the setup service
 * through the API object. Both constructors have the key in place before they set up the link.
 * Requests identify this end by publicKey(), and createWireGuardApi installs the object that they
 * reach through api(), so it belongs before them.
 */
#include "protection/linux/LinuxWireGuardInterface.h"

#include "model/WireGuardException.h"
#include "protection/WireGuardApi.h"
#include "protection/WireGuardApiCreator.h"
#include "protection/linux/LinuxWireGuardImpl.h"

#include <QDebug>

LinuxWireGuardInterface::LinuxWireGuardInterface(
    OsAbstraction *owner, bool forceDynamicIp, const WireGuardLinkOptions &options)
    : AbstractLinuxWireGuardInterface(owner, options), m_forceDynamicIp(forceDynamicIp)
{
    // genKey gives an empty string when libsodium cannot start, which the check below turns into
    // an exception before any link is set up.
    m_privateKey = utility().genKey().toLocal8Bit();
    if (m_privateKey.isEmpty()) {
        qDebug() << "WireGuard: fail generating a privateKey";
        throw WireGuardException(QStringLiteral("WireGuard: PrivateKey could not be generated"));
    }
    setUpLink();
}

LinuxWireGuardInterface::LinuxWireGuardInterface(
    OsAbstraction *owner, const QByteArray &privateKey, const WireGuardLinkOptions &options)
    : AbstractLinuxWireGuardInterface(owner, options),
      m_forceDynamicIp(false),
      m_privateKey(privateKey)
{
    // Called here rather than in the base constructor, where a virtual call would not yet reach
    // this class's linkPrivateKey.
    setUpLink();
}

void LinuxWireGuardInterface::createWireGuardApi(
    QNetworkAccessManager *networkManager, WireGuardApiCallbacks *callbacks)
{
    replaceApi(WireGuardApiCreator::installed().createApi(networkManager, callbacks));
}

void LinuxWireGuardInterface::tearDown()
{
    api().tearDownConnection(publicKey());
}

void LinuxWireGuardInterface::setUp(const QString &userName, const QString &password)
{
    if (m_forceDynamicIp)
        api().setupConnectionForceDynamicIp(publicKey(), userName, password);
    else
        api().setupConnection(publicKey(), userName, password);
}

void LinuxWireGuardInterface::reAuthenticate(const QString &userName, const QString &password)
{
    api().reAuthConnect(publicKey(), userName, password);
}

void LinuxWireGuardInterface::setApiEndpoint(const QString &host, int port)
{
    // Host and port go to the API object in place now, so call this after createWireGuardApi.
    api().setHost(host);
    api().setPort(port);
}

QByteArray LinuxWireGuardInterface::linkPrivateKey() const
{
    return m_privateKey;
}
