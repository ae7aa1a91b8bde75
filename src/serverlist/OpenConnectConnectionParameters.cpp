/*
 * Describes one OpenConnect attempt and carries it through JSON, the settings and the objects that
 * start it. The site and the ConnectVia given to the constructor feed the protocol, the host list,
 * the stored form and the start-up support. Only the site's id is written out, so fromJson() and
 * fromSettings() look the site up again in the catalogue loaded at that moment. The
 * routing-program flag travels through JSON, while fromSettings() turns it on. assign() can swap
 * the site later; transport and flag stay.
 */
#include "serverlist/OpenConnectConnectionParameters.h"

#include "model/ConnectVia.h"
#include "model/ConnectionPreferenceKeys.h"
#include "model/JsonMessageException.h"
#include "model/OpenConnectSettingsForm.h"
#include "model/ProtocolText.h"
#include "model/TunnelType.h"
#include "serverlist/ServerCatalogue.h"
#include "serverlist/ServerSiteLookup.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"

#include <QJsonObject>

// connectVia is kept as a bare pointer and dereferenced unchecked by protocol() and toJson(), so
// it must not be null and must outlive this object and its clones.
OpenConnectConnectionParameters::OpenConnectConnectionParameters(
    const KelvoranServerSite &site, const ConnectVia *connectVia, bool needsRoutingProgramCheck)
    : m_site(site), m_connectVia(connectVia), m_needsRoutingProgramCheck(needsRoutingProgramCheck)
{
}

int OpenConnectConnectionParameters::protocol() const
{
    return m_connectVia->protocol();
}

void OpenConnectConnectionParameters::loadSiteSettings(SiteSettingsInterface &settings)
{
    m_site.loadSiteSettings(settings);
}

QString OpenConnectConnectionParameters::cipher() const
{
    return QStringLiteral("n/a");
}

const ConnectVia *OpenConnectConnectionParameters::openConnectConnectVia() const
{
    return m_connectVia;
}

const TunnelType *OpenConnectConnectionParameters::tunnelType() const
{
    return TunnelType::openConnect();
}

QJsonObject OpenConnectConnectionParameters::toJson() const
{
    namespace Key = ConnectionJsonKey;
    // fromJson() requires the last three keys and does not look at the tunnel type.
    return QJsonObject {
        { Key::tunnelType, tunnelType()->name() },
        { Key::serverSite, m_site.serverSiteId() },
        { Key::connectVia, m_connectVia->key() },
        { routingProgramCheckKey, m_needsRoutingProgramCheck },
    };
}

void OpenConnectConnectionParameters::save(BackendSettings &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionParameters(*this);
}

void OpenConnectConnectionParameters::writeSettings(QSettings &store) const
{
    OpenConnectSettingsForm { m_site.serverSiteId(), m_connectVia }.write(store);
}

bool OpenConnectConnectionParameters::needsRoutingProgramCheck() const
{
    return m_needsRoutingProgramCheck;
}

QSharedPointer<ConnectionParameters> OpenConnectConnectionParameters::cloneShared(
    bool needsRoutingProgramCheck) const
{
    // Copies the present site, so one set by assign() carries over to the clone; only the flag can
    // differ.
    return QSharedPointer<OpenConnectConnectionParameters>::create(
        m_site, m_connectVia, needsRoutingProgramCheck);
}

QSharedPointer<VpnStartupSupport> OpenConnectConnectionParameters::createStartupSupport(
    OsAbstraction *os) const
{
    return StartupProductCreator::installed("start-up support")
        .createOpenConnectStartupSupport(os, m_connectVia);
}

KelvoranServerSite OpenConnectConnectionParameters::serverSite() const
{
    return m_site;
}

QString OpenConnectConnectionParameters::toString() const
{
    return QStringList {
        QStringLiteral("ServerSite: ") + m_site.serverSiteId(),
        QStringLiteral("TunnelType: ") + tunnelType()->name(),
        QStringLiteral("Protocol: ") + protocolToString(protocol()),
    }
        .join(QLatin1Char('\n'));
}

QString OpenConnectConnectionParameters::prepareStepId() const
{
    return QStringLiteral("PREPARE_OPENCONNECT_ENVIRONMENT");
}

QString OpenConnectConnectionParameters::startingStepId() const
{
    return QStringLiteral("OPENCONNECT_STARTING");
}

QSharedPointer<OpenVpnLifeCycleHandler> OpenConnectConnectionParameters::createCipherHandler(
    VpnStateTracker *stateTracker) const
{
    // cipherSettings() is not overridden in this class, so the base class supplies the settings
    // passed here.
    return StartupProductCreator::installed("cipher handler")
        .createCipherHandler(cipherSettings(), stateTracker, 1);
}

int OpenConnectConnectionParameters::wireGuardPort() const
{
    return 0;
}

QStringList OpenConnectConnectionParameters::remoteHosts() const
{
    QStringList hosts = m_site.openConnectServers();
    // The dedicated address goes last and is not compared with the list: servers a and b with the
    // dedicated address b would give a, b, b.
    if (m_site.isDedicatedIp())
        hosts.append(m_site.dedicatedIp());
    return hosts;
}

void OpenConnectConnectionParameters::assign(const KelvoranServerSite &site)
{
    m_site = site;
}

QSharedPointer<ConnectionParameters> OpenConnectConnectionParameters::fromJson(
    const QJsonObject &object)
{
    namespace Key = ConnectionJsonKey;
    // The three keys are checked before any value is read, since value() on an absent key would
    // quietly turn into an empty string or false.
    for (const QString &key : { Key::serverSite, Key::connectVia, routingProgramCheckKey }) {
        if (!object.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
    // The flag must be present but need not be a boolean: toBool(false) reads any other type as
    // false.
    return QSharedPointer<OpenConnectConnectionParameters>::create(
        findServerSite(loadServerSites(), object.value(Key::serverSite).toString()),
        ConnectVia::fromName(object.value(Key::connectVia).toString()),
        object.value(routingProgramCheckKey).toBool(false));
}

QSharedPointer<ConnectionParameters> OpenConnectConnectionParameters::fromSettings(QSettings &store)
{
    const OpenConnectSettingsForm form = OpenConnectSettingsForm::read(store);
    return QSharedPointer<OpenConnectConnectionParameters>::create(
        findServerSite(loadServerSites(), form.serverSiteId), form.connectVia, true);
}
