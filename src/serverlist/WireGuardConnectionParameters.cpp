/*
 * Carries what a WireGuard start needs: a site, a port and the flag for the routing program check.
 * The object can travel as JSON, which holds only the site's id, so fromJson looks the site up
 * again in the catalogue. It is stored through BackendSettings, which calls back into
 * writeSettings with its open store. Start-up support and the cipher handler come from the
 * installed StartupProductCreator, so one must be installed before they are asked for.
 */
#include "serverlist/WireGuardConnectionParameters.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/JsonMessageException.h"
#include "model/TunnelType.h"
#include "model/WireGuardSettingsForm.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"

#include <QJsonObject>

WireGuardConnectionParameters::WireGuardConnectionParameters(
    const KelvoranServerSite &site, int wireGuardPort, bool needsRoutingProgramCheck)
    : m_site(site),
      m_wireGuardPort(wireGuardPort),
      m_needsRoutingProgramCheck(needsRoutingProgramCheck)
{
}

int WireGuardConnectionParameters::protocol() const
{
    return 0;
}

void WireGuardConnectionParameters::loadSiteSettings(SiteSettingsInterface &settings)
{
    m_site.loadSiteSettings(settings);
}

QString WireGuardConnectionParameters::cipher() const
{
    return QString();
}

const TunnelType *WireGuardConnectionParameters::tunnelType() const
{
    return TunnelType::wireGuard();
}

// Three of these keys are required by fromJson and must stay in step with it. The tunnel type is
// written for the reader that picks the class; fromJson itself does not look at it.
QJsonObject WireGuardConnectionParameters::toJson() const
{
    namespace Key = ConnectionJsonKey;
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, m_site.serverSiteId() },
        { Key::port, m_wireGuardPort },
        { routingProgramCheckKey, m_needsRoutingProgramCheck },
    };
}

// saveConnectionParameters hands its store back to writeSettings of this object, so the two
// classes share the work and the keys stay in WireGuardSettingsForm.
void WireGuardConnectionParameters::save(BackendSettings &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionParameters(*this);
}

void WireGuardConnectionParameters::writeSettings(QSettings &store) const
{
    WireGuardSettingsForm { m_site.serverSiteId(), m_wireGuardPort }.write(store);
}

bool WireGuardConnectionParameters::needsRoutingProgramCheck() const
{
    return m_needsRoutingProgramCheck;
}

// Gives a new object with the same site and port; the flag of this one stays as it is.
QSharedPointer<ConnectionParameters> WireGuardConnectionParameters::cloneShared(
    bool needsRoutingProgramCheck) const
{
    return QSharedPointer<WireGuardConnectionParameters>::create(
        m_site, m_wireGuardPort, needsRoutingProgramCheck);
}

QSharedPointer<VpnStartupSupport> WireGuardConnectionParameters::createStartupSupport(
    OsAbstraction *os) const
{
    return StartupProductCreator::installed("start-up support").createWireGuardStartupSupport(os);
}

KelvoranServerSite WireGuardConnectionParameters::serverSite() const
{
    return m_site;
}

QString WireGuardConnectionParameters::toString() const
{
    return QStringLiteral("ServerSite: ") + m_site.serverSiteId() + QLatin1Char('\n')
        + QStringLiteral("TunnelType: ") + tunnelType()->name() + QLatin1Char('\n')
        + QStringLiteral("Port: ") + QString::number(m_wireGuardPort) + QLatin1Char('\n');
}

QString WireGuardConnectionParameters::prepareStepId() const
{
    return QStringLiteral("PREPARE_WIREGUARD_ENVIRONMENT");
}

QString WireGuardConnectionParameters::startingStepId() const
{
    return QStringLiteral("WIREGUARD_STARTING");
}

QSharedPointer<OpenVpnLifeCycleHandler> WireGuardConnectionParameters::createCipherHandler(
    VpnStateTracker *stateTracker) const
{
    return StartupProductCreator::installed("cipher handler")
        .createCipherHandler(cipherSettings(), stateTracker, 2);
}

int WireGuardConnectionParameters::wireGuardPort() const
{
    return m_wireGuardPort;
}

// The dedicated address is added after the listed servers, so a dedicated site without listed
// servers still gives one host.
QStringList WireGuardConnectionParameters::remoteHosts() const
{
    QStringList hosts = m_site.wireGuardServers();
    if (m_site.isDedicatedIp())
        hosts.append(m_site.dedicatedIp());
    return hosts;
}

// Only the site changes; the port and the check flag are kept.
void WireGuardConnectionParameters::assign(const KelvoranServerSite &site)
{
    m_site = site;
}

QSharedPointer<ConnectionParameters> WireGuardConnectionParameters::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // Tests presence only. A key with a null value passes and is read with its fallback below.
    for (const QString &key : { Key::serverSite, routingProgramCheckKey, Key::port }) {
        if (!object.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
    // The fallbacks cover values of the wrong type: a port given as the text "1443" reads 0, and a
    // flag that is no boolean reads false.
    return QSharedPointer<WireGuardConnectionParameters>::create(
        findServerSite(loadServerSites(), object.value(Key::serverSite).toString()),
        object.value(Key::port).toInt(0), object.value(routingProgramCheckKey).toBool(false));
}
