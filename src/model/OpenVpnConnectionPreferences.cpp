#include "model/OpenVpnConnectionPreferences.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "model/UnexpectedSwitchValueException.h"
#include "settings/Settings.h"

#include <QJsonArray>
#include <QSettings>

namespace {

QJsonArray portArray(const QList<int> &ports)
{
    QJsonArray array;
    for (int port : ports)
        array.append(port);
    return array;
}

// Numbers and texts holding a number count; anything reading as 0 is no port.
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

QSharedPointer<ConnectionPreferences> readSettings(QSettings &store)
{
    namespace Key = ConnectionSettingsKey;
    store.beginGroup(Key::group);
    const QString serverSiteId
        = store.value(Key::serverSiteId, Key::defaultServerSiteId).toString();
    const ConnectVia *connectVia = ConnectVia::fromName(store.value(Key::connectVia).toString());
    const QString cipher = store.value(Key::cipher).toString();
    const int port = store.value(Key::port).toInt();
    const QString auth = store.value(Key::auth).toString();
    SecureTunnelMode secureTunnelMode = SecureTunnelNone;
    try {
        secureTunnelMode
            = secureTunnelModeFromString(store.value(Key::secureTunnelMode).toString());
    } catch (const UnexpectedSwitchValueException &) {
        // Absent or unknown: no wrapping tunnel.
    }
    const int shadowSocksPort = store.value(Key::shadowSocksPort, 0).toInt();
    const int wsTunnelPort = store.value(Key::wsTunnelPort, 0).toInt();
    QList<int> availablePorts;
    const int count = store.beginReadArray(Key::availablePorts);
    for (int index = 0; index < count; ++index) {
        store.setArrayIndex(index);
        availablePorts.append(store.value(Key::availablePort).toInt());
    }
    store.endArray();
    store.endGroup();

    return QSharedPointer<OpenVpnConnectionPreferences>::create(
        chosenServerSiteDetails(serverSiteId), connectVia, cipher, auth, port, availablePorts,
        secureTunnelMode, shadowSocksPort, wsTunnelPort);
}

} // namespace

OpenVpnConnectionPreferences::OpenVpnConnectionPreferences(const ServerSiteDetails &site,
    const ConnectVia *connectVia, const QString &cipher, const QString &auth, int port,
    const QList<int> &availablePorts, SecureTunnelMode secureTunnelMode, int shadowSocksPort,
    int wsTunnelPort)
    : AbstractSiteConnectionPreferences(site),
      m_connectVia(connectVia),
      m_cipher(cipher),
      m_auth(auth),
      m_port(port),
      m_availablePorts(availablePorts),
      m_secureTunnelMode(secureTunnelMode),
      m_shadowSocksPort(shadowSocksPort),
      m_wsTunnelPort(wsTunnelPort)
{
}

int OpenVpnConnectionPreferences::protocol() const
{
    return m_connectVia->protocol();
}

bool OpenVpnConnectionPreferences::hasCipherOption() const
{
    return true;
}

QString OpenVpnConnectionPreferences::cipher() const
{
    return m_cipher;
}

bool OpenVpnConnectionPreferences::hasAuthOption() const
{
    return !m_auth.isEmpty();
}

QString OpenVpnConnectionPreferences::auth() const
{
    return m_auth;
}

SecureTunnelMode OpenVpnConnectionPreferences::secureTunnelMode() const
{
    return m_secureTunnelMode;
}

int OpenVpnConnectionPreferences::shadowSocksPort() const
{
    return m_shadowSocksPort;
}

int OpenVpnConnectionPreferences::wsTunnelPort() const
{
    return m_wsTunnelPort;
}

const TunnelType *OpenVpnConnectionPreferences::tunnelType() const
{
    return TunnelType::openVpn();
}

QJsonObject OpenVpnConnectionPreferences::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, site().serverSiteId() },
        { Key::connectVia, m_connectVia->key() },
        { Key::cipher, m_cipher },
        { Key::port, m_port },
        { Key::availablePorts, portArray(m_availablePorts) },
        { Key::auth, m_auth },
        { Key::secureTunnelMode, secureTunnelModeToString(m_secureTunnelMode) },
        { Key::shadowSocksPort, m_shadowSocksPort },
        { Key::wsTunnelPort, m_wsTunnelPort },
    };
}

void OpenVpnConnectionPreferences::writeSettings(QSettings &store) const
{
    namespace Key = ConnectionSettingsKey;
    // Converted first, so an impossible mode leaves the group untouched.
    const QString secureTunnelModeText = secureTunnelModeToString(m_secureTunnelMode);
    store.beginGroup(Key::group);
    store.setValue(Key::serverSiteId, site().serverSiteId());
    store.setValue(Key::connectVia, m_connectVia->key());
    store.setValue(Key::cipher, m_cipher);
    store.setValue(Key::port, m_port);
    // Without a size, so QSettings records how many entries were written.
    store.beginWriteArray(Key::availablePorts);
    for (int index = 0; index < m_availablePorts.size(); ++index) {
        store.setArrayIndex(index);
        store.setValue(Key::availablePort, m_availablePorts.at(index));
    }
    store.endArray();
    store.setValue(Key::auth, m_auth);
    store.setValue(Key::secureTunnelMode, secureTunnelModeText);
    store.setValue(Key::shadowSocksPort, m_shadowSocksPort);
    store.setValue(Key::wsTunnelPort, m_wsTunnelPort);
    store.endGroup();
}

const ConnectVia *OpenVpnConnectionPreferences::openVpnConnectVia() const
{
    return m_connectVia;
}

int OpenVpnConnectionPreferences::port() const
{
    return m_port;
}

QList<int> OpenVpnConnectionPreferences::availablePorts() const
{
    return m_availablePorts;
}

QSharedPointer<ConnectionPreferences> OpenVpnConnectionPreferences::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    requireJsonKeys(object,
        { Key::serverSite, Key::connectVia, Key::cipher, Key::port, Key::availablePorts, Key::auth,
            Key::secureTunnelMode, Key::shadowSocksPort, Key::wsTunnelPort });
    const ServerSiteDetails site
        = chosenServerSiteDetails(object.value(Key::serverSite).toString());
    const QList<int> availablePorts = nonZeroPorts(object.value(Key::availablePorts));
    const ConnectVia *connectVia = ConnectVia::fromName(object.value(Key::connectVia).toString());
    const QString cipher = object.value(Key::cipher).toString();
    const QString auth = object.value(Key::auth).toString();
    const int port = object.value(Key::port).toInt(0);
    const int shadowSocksPort = object.value(Key::shadowSocksPort).toInt(0);
    const int wsTunnelPort = object.value(Key::wsTunnelPort).toInt(0);
    const SecureTunnelMode secureTunnelMode
        = secureTunnelModeFromString(object.value(Key::secureTunnelMode).toString());
    return QSharedPointer<OpenVpnConnectionPreferences>::create(site, connectVia, cipher, auth,
        port, availablePorts, secureTunnelMode, shadowSocksPort, wsTunnelPort);
}

QSharedPointer<ConnectionPreferences> loadOpenVpnPreferences(Settings &settings)
{
    return settings.loadConnectionPreferences(&readSettings);
}
