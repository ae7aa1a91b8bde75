#include "serverlist/OpenVpnConnectionParameters.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/ProtocolText.h"
#include "model/TunnelType.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"
#include "settings/JsonMessageException.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>

namespace {

QJsonArray portArray(const QList<int> &ports)
{
    QJsonArray array;
    for (int port : ports)
        array.append(port);
    return array;
}

// Anything that reads as 0 is no port; a value that is no array holds none.
QList<int> nonZeroPorts(const QJsonValue &value)
{
    QList<int> ports;
    for (const QVariant &element : value.toArray().toVariantList()) {
        const int port = element.toInt();
        if (port != 0)
            ports.append(port);
    }
    return ports;
}

QString secureTunnelName(int mode)
{
    switch (mode) {
    case SecureTunnelShadowSocks:
        return QStringLiteral("ShadowSocks");
    case SecureTunnelSTunnel:
        return QStringLiteral("STunnel");
    case SecureTunnelWsTunnel:
        return QStringLiteral("WssTunnel");
    default:
        return QStringLiteral("None");
    }
}

} // namespace

OpenVpnConnectionParameters::OpenVpnConnectionParameters(const KelvoranServerSite &site,
    const ConnectVia *connectVia, const QString &cipher, int port, const QList<int> &availablePorts,
    const QString &auth, int secureTunnelMode, int shadowSocksPort, int wsTunnelPort,
    bool needsRoutingProgramCheck)
    : m_site(site),
      m_connectVia(connectVia),
      m_cipherSettings(site.backendCipherOptionFor(connectVia->protocol(), cipher, port, auth)),
      m_availablePorts(availablePorts),
      m_secureTunnelMode(secureTunnelMode),
      m_shadowSocksPort(shadowSocksPort),
      m_wsTunnelPort(wsTunnelPort),
      m_needsRoutingProgramCheck(needsRoutingProgramCheck)
{
}

int OpenVpnConnectionParameters::protocol() const
{
    return m_connectVia->protocol();
}

void OpenVpnConnectionParameters::loadSiteSettings(Settings &settings)
{
    m_site.loadSiteSettings(settings);
}

bool OpenVpnConnectionParameters::hasCipherOption() const
{
    return m_cipherSettings.hasScrambleMethod();
}

QString OpenVpnConnectionParameters::cipher() const
{
    return m_cipherSettings.cipher();
}

bool OpenVpnConnectionParameters::hasAuthOption() const
{
    return true;
}

QString OpenVpnConnectionParameters::auth() const
{
    return m_cipherSettings.auth();
}

SecureTunnelMode OpenVpnConnectionParameters::secureTunnelMode() const
{
    return static_cast<SecureTunnelMode>(m_secureTunnelMode);
}

int OpenVpnConnectionParameters::shadowSocksPort() const
{
    return m_shadowSocksPort;
}

int OpenVpnConnectionParameters::wsTunnelPort() const
{
    return m_wsTunnelPort;
}

const TunnelType *OpenVpnConnectionParameters::tunnelType() const
{
    return TunnelType::openVpn();
}

QJsonObject OpenVpnConnectionParameters::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, m_site.serverSiteId() },
        { Key::connectVia, m_connectVia->key() },
        { Key::cipher, m_cipherSettings.cipher() },
        { Key::port, m_cipherSettings.port() },
        { Key::availablePorts, portArray(m_availablePorts) },
        // As stored: the reader resolves the option by this digest again.
        { Key::auth, m_cipherSettings.authRaw() },
        { Key::secureTunnelMode, secureTunnelModeToString(secureTunnelMode()) },
        { Key::shadowSocksPort, m_shadowSocksPort },
        { Key::wsTunnelPort, m_wsTunnelPort },
        { routingProgramCheckKey, m_needsRoutingProgramCheck },
    };
}

void OpenVpnConnectionParameters::save(BackendSettings &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionParameters(*this);
}

void OpenVpnConnectionParameters::writeSettings(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    // Converted first, so an impossible mode leaves the group untouched.
    const QString secureTunnelModeText = secureTunnelModeToString(secureTunnelMode());
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, m_site.serverSiteId());
    store.setValue(Key::connectVia, m_connectVia->key());
    store.setValue(Key::cipher, m_cipherSettings.cipher());
    store.setValue(Key::port, m_cipherSettings.port());
    // Without a size, so QSettings records how many entries were written.
    store.beginWriteArray(Key::availablePorts);
    for (int index = 0; index < m_availablePorts.size(); ++index) {
        store.setArrayIndex(index);
        store.setValue(Key::availablePort, m_availablePorts.at(index));
    }
    store.endArray();
    store.setValue(Key::auth, m_cipherSettings.authRaw());
    store.setValue(Key::secureTunnelMode, secureTunnelModeText);
    store.setValue(Key::shadowSocksPort, m_shadowSocksPort);
    store.setValue(Key::wsTunnelPort, m_wsTunnelPort);
    store.endGroup();
}

bool OpenVpnConnectionParameters::needsRoutingProgramCheck() const
{
    return m_needsRoutingProgramCheck;
}

QSharedPointer<ConnectionParameters> OpenVpnConnectionParameters::cloneShared(
    bool needsRoutingProgramCheck) const
{
    return QSharedPointer<OpenVpnConnectionParameters>::create(m_site, m_connectVia,
        m_cipherSettings.cipher(), m_cipherSettings.port(), m_availablePorts,
        m_cipherSettings.authRaw(), m_secureTunnelMode, m_shadowSocksPort, m_wsTunnelPort,
        needsRoutingProgramCheck);
}

QSharedPointer<VpnStartupSupport> OpenVpnConnectionParameters::createStartupSupport(
    OsAbstraction *os) const
{
    return StartupProductCreator::installed("start-up support")
        .createOpenVpnStartupSupport(os, m_connectVia);
}

KelvoranServerSite OpenVpnConnectionParameters::serverSite() const
{
    return m_site;
}

QString OpenVpnConnectionParameters::toString() const
{
    QStringList ports;
    for (int port : m_availablePorts)
        ports.append(QString::number(port));
    return QStringList {
        QStringLiteral("ServerSite: ") + m_site.serverSiteId(),
        QStringLiteral("TunnelType: ") + tunnelType()->name(),
        QStringLiteral("Protocol: ") + protocolToString(protocol()),
        QStringLiteral("Available ports: ") + ports.join(QStringLiteral(", ")),
        QStringLiteral("SecureTunnel active: ") + secureTunnelName(m_secureTunnelMode),
        m_cipherSettings.toString(),
    }
        .join(QLatin1Char('\n'));
}

QString OpenVpnConnectionParameters::prepareStepId() const
{
    return QStringLiteral("PREPARE_OPENVPN_ENVIRONMENT");
}

QString OpenVpnConnectionParameters::startingStepId() const
{
    return QStringLiteral("OPENVPN_STARTING");
}

QSharedPointer<OpenVpnLifeCycleHandler> OpenVpnConnectionParameters::createCipherHandler(
    VpnStateTracker *stateTracker) const
{
    return StartupProductCreator::installed("cipher handler")
        .createCipherHandler(m_cipherSettings, stateTracker, 0);
}

BackendOpenVpnConfigCipher OpenVpnConnectionParameters::cipherSettings() const
{
    return m_cipherSettings;
}

int OpenVpnConnectionParameters::wireGuardPort() const
{
    return 0;
}

QStringList OpenVpnConnectionParameters::remoteHosts() const
{
    QStringList hosts = m_site.openVpnRemoteHosts(protocol());
    if (m_site.isDedicatedIp())
        hosts.append(m_site.dedicatedIp());
    return hosts;
}

void OpenVpnConnectionParameters::assign(const KelvoranServerSite &site)
{
    m_site = site;
}

QFileInfo OpenVpnConnectionParameters::openVpnConfigFile() const
{
    return m_site.configFile(protocol());
}

QSharedPointer<ConnectionParameters> OpenVpnConnectionParameters::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    for (const QString &key : { Key::serverSite, Key::connectVia, Key::cipher, Key::port,
             Key::availablePorts, Key::auth, Key::secureTunnelMode, Key::shadowSocksPort,
             Key::wsTunnelPort, routingProgramCheckKey }) {
        if (!object.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
    const KelvoranServerSite site
        = findServerSite(loadServerSites(), object.value(Key::serverSite).toString());
    const QList<int> availablePorts = nonZeroPorts(object.value(Key::availablePorts));
    const ConnectVia *connectVia = ConnectVia::fromName(object.value(Key::connectVia).toString());
    const QString cipher = object.value(Key::cipher).toString();
    const QString auth = object.value(Key::auth).toString();
    const int port = object.value(Key::port).toInt(0);
    const int shadowSocksPort = object.value(Key::shadowSocksPort).toInt(0);
    const int wsTunnelPort = object.value(Key::wsTunnelPort).toInt(0);
    const SecureTunnelMode secureTunnelMode
        = secureTunnelModeFromString(object.value(Key::secureTunnelMode).toString());
    const bool needsRoutingProgramCheck = object.value(routingProgramCheckKey).toBool(false);
    return QSharedPointer<OpenVpnConnectionParameters>::create(site, connectVia, cipher, port,
        availablePorts, auth, secureTunnelMode, shadowSocksPort, wsTunnelPort,
        needsRoutingProgramCheck);
}
