/*
 * Describes one OpenVPN attempt and converts it to and from JSON and the settings. The constructor
 * resolves cipher, port and digest against the site into one cipher option, and cipher(), auth(),
 * the cipher handler and the stored form draw on that result. toJson() and writeSettings() share
 * form(), which holds the site's id and the digest as given, so fromJson() can find the site in
 * the current catalogue and resolve the option again. The routing-program flag lies outside the
 * form and is added to the JSON separately.
 */
#include "serverlist/OpenVpnConnectionParameters.h"

#include "model/ConnectVia.h"
#include "model/JsonMessageException.h"
#include "model/OpenVpnChoiceForm.h"
#include "model/ProtocolText.h"
#include "model/TunnelType.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"

#include <QJsonObject>
#include <QSettings>

namespace {

QString secureTunnelName(int mode)
{
    switch (mode) {
    case SecureTunnelShadowSocks:
        return QStringLiteral("ShadowSocks");
    case SecureTunnelSTunnel:
        return QStringLiteral("STunnel");
    case SecureTunnelWsTunnel:
        return QStringLiteral("WssTunnel");
    // The mode is held as a plain int, so a value outside the enum is possible; it is shown as
    // None.
    default:
        return QStringLiteral("None");
    }
}

} // namespace

// connectVia is dereferenced in the initialiser list, so it must not be null; it is kept as a bare
// pointer and must outlive this object and its clones. The cipher option is resolved once, here,
// for the transport's protocol: with a TCP transport the site is asked for the TCP option that
// fits cipher, port and digest.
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

void OpenVpnConnectionParameters::loadSiteSettings(SiteSettingsInterface &settings)
{
    m_site.loadSiteSettings(settings);
}

bool OpenVpnConnectionParameters::hasCipherOption() const
{
    // Answers by the scramble method, not by whether a cipher name is set.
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
    QJsonObject json = form().toJson();
    // fromJson() throws when this key is missing, so it is written even when the flag is false.
    json.insert(routingProgramCheckKey, m_needsRoutingProgramCheck);
    return json;
}

void OpenVpnConnectionParameters::save(BackendSettings &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionParameters(*this);
}

void OpenVpnConnectionParameters::writeSettings(QSettings &store) const
{
    form().write(store);
}

bool OpenVpnConnectionParameters::needsRoutingProgramCheck() const
{
    return m_needsRoutingProgramCheck;
}

QSharedPointer<ConnectionParameters> OpenVpnConnectionParameters::cloneShared(
    bool needsRoutingProgramCheck) const
{
    // Passes authRaw(), not auth(), because the constructor resolves the option again and needs
    // the digest as it was given. After assign() it is resolved against the new site.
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
    // The hosts depend on the transport's protocol; a dedicated address goes last and is not
    // compared with the ones before it.
    QStringList hosts = m_site.openVpnRemoteHosts(protocol());
    if (m_site.isDedicatedIp())
        hosts.append(m_site.dedicatedIp());
    return hosts;
}

void OpenVpnConnectionParameters::assign(const KelvoranServerSite &site)
{
    // Only the site changes. The cipher settings and available ports stay as they were set at
    // construction, while the host list, the config file and the stored site id follow the new
    // site.
    m_site = site;
}

QFileInfo OpenVpnConnectionParameters::openVpnConfigFile() const
{
    return m_site.configFile(protocol());
}

QSharedPointer<ConnectionParameters> OpenVpnConnectionParameters::fromJson(
    const QJsonObject &object)
{
    // The flag is checked here because the form does not carry it; without this a missing key
    // would silently read as false.
    if (!object.contains(routingProgramCheckKey))
        throw JsonMessageException(QStringLiteral("Json malformed"));
    const OpenVpnChoiceForm form = OpenVpnChoiceForm::fromJson(object);
    // Cipher, port and digest go in as stored, and the constructor matches them to what the
    // catalogue's site offers now, so the resolved option can differ from the one in use when the
    // JSON was written.
    return QSharedPointer<OpenVpnConnectionParameters>::create(
        findServerSite(loadServerSites(), form.serverSiteId), form.connectVia, form.cipher,
        form.port, form.availablePorts, form.auth, form.secureTunnelMode, form.shadowSocksPort,
        form.wsTunnelPort, object.value(routingProgramCheckKey).toBool(false));
}

OpenVpnChoiceForm OpenVpnConnectionParameters::form() const
{
    // The digest as given: the reader resolves the option by it again.
    return OpenVpnChoiceForm { m_site.serverSiteId(), m_connectVia, m_cipherSettings.cipher(),
        m_cipherSettings.port(), m_availablePorts, m_cipherSettings.authRaw(), secureTunnelMode(),
        m_shadowSocksPort, m_wsTunnelPort };
}
