/*
 * Keeps one OpenVPN choice in memory and moves it to and from JSON and QSettings. Both directions
 * pass through OpenVpnChoiceForm: form() packs the members for writing, and fromForm() rebuilds
 * the object after either kind of read. A new field therefore has to be added to both functions,
 * or it is lost on one of the two ways.
 */
#include "model/OpenVpnConnectionPreferences.h"

#include "model/ConnectionPreferencesStoreInterface.h"
#include "model/OpenVpnChoiceForm.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"

#include <QSettings>

namespace {

QSharedPointer<ConnectionPreferences> fromForm(const OpenVpnChoiceForm &form)
{
    // The form carries just the site id, so the site record is fetched again here and reflects the
    // site as it is at load time, not as it was when the choice was saved.
    return QSharedPointer<OpenVpnConnectionPreferences>::create(
        chosenServerSiteDetails(form.serverSiteId), form.connectVia, form.cipher, form.auth,
        form.port, form.availablePorts, form.secureTunnelMode, form.shadowSocksPort,
        form.wsTunnelPort);
}

QSharedPointer<ConnectionPreferences> readSettings(QSettings &store)
{
    return fromForm(OpenVpnChoiceForm::read(store));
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
    // The pointer is not tested, so the constructor must be given a non-null transport. A
    // default-constructed object has ConnectVia::udp().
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
    // An empty digest means that there is no digest to choose, unlike the cipher, whose option is
    // reported even when it is empty.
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
    return form().toJson();
}

void OpenVpnConnectionPreferences::writeSettings(QSettings &store) const
{
    form().write(store);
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
    return fromForm(OpenVpnChoiceForm::fromJson(object));
}

OpenVpnChoiceForm OpenVpnConnectionPreferences::form() const
{
    // Filled by position: port and available ports come before the digest here, while the
    // constructor takes the digest before the port. Keep to the order of the struct's fields when
    // changing this list.
    return OpenVpnChoiceForm { site().serverSiteId(), m_connectVia, m_cipher, m_port,
        m_availablePorts, m_auth, m_secureTunnelMode, m_shadowSocksPort, m_wsTunnelPort };
}

QSharedPointer<ConnectionPreferences> loadOpenVpnPreferences(
    ConnectionPreferencesStoreInterface &settings)
{
    // The reader is passed as a function pointer because the QSettings it needs is not at hand
    // here; the store object supplies it.
    return settings.loadConnectionPreferences(&readSettings);
}
