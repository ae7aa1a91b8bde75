/*
 * Describes a connection attempt for the IPsec tunnel type from a copy of the site and the
 * routing-program flag. Questions about cipher, port, protocol and hosts get empty or zero
 * answers, while the start-up objects come from the installed StartupProductCreator. Saving
 * records the tunnel type first and then hands this object over as the writer of its own settings,
 * which consists of clearing the stored connection group.
 */
#include "serverlist/IpSecConnectionParameters.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/TunnelType.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"

#include <QJsonObject>
#include <QSettings>

IpSecConnectionParameters::IpSecConnectionParameters(
    const KelvoranServerSite &site, bool needsRoutingProgramCheck)
    : m_site(site), m_needsRoutingProgramCheck(needsRoutingProgramCheck)
{
}

int IpSecConnectionParameters::protocol() const
{
    return 0;
}

void IpSecConnectionParameters::loadSiteSettings(SiteSettingsInterface &settings)
{
    // Refreshes only the user's settings inside the embedded copy; the site object given to the
    // constructor does not change.
    m_site.loadSiteSettings(settings);
}

QString IpSecConnectionParameters::cipher() const
{
    return QString();
}

const TunnelType *IpSecConnectionParameters::tunnelType() const
{
    return TunnelType::ipSec();
}

QJsonObject IpSecConnectionParameters::toJson() const
{
    return QJsonObject();
}

void IpSecConnectionParameters::save(BackendSettings &settings) const
{
    settings.setTunnelType(tunnelType());
    settings.saveConnectionParameters(*this);
}

void IpSecConnectionParameters::writeSettings(QSettings &store) const
{
    // Removing a group name takes all keys below it along, so no choice made for another tunnel
    // type survives.
    store.remove(ConnectionSettingsKey::group);
}

bool IpSecConnectionParameters::needsRoutingProgramCheck() const
{
    return m_needsRoutingProgramCheck;
}

QSharedPointer<ConnectionParameters> IpSecConnectionParameters::cloneShared(
    bool needsRoutingProgramCheck) const
{
    // Builds a new object with its own copy of the site, so holders of the present one keep seeing
    // the old flag.
    return QSharedPointer<IpSecConnectionParameters>::create(m_site, needsRoutingProgramCheck);
}

QSharedPointer<VpnStartupSupport> IpSecConnectionParameters::createStartupSupport(
    OsAbstraction *os) const
{
    return StartupProductCreator::installed("start-up support").createIpSecStartupSupport(os);
}

KelvoranServerSite IpSecConnectionParameters::serverSite() const
{
    return m_site;
}

QString IpSecConnectionParameters::toString() const
{
    // Each line ends with a line feed, the last one included.
    return QStringLiteral("ServerSite: ") + m_site.serverSiteId() + QLatin1Char('\n')
        + QStringLiteral("TunnelType: ") + tunnelType()->name() + QLatin1Char('\n');
}

QString IpSecConnectionParameters::prepareStepId() const
{
    return QStringLiteral("PREPARE_IPSEC_ENVIRONMENT");
}

QString IpSecConnectionParameters::startingStepId() const
{
    return QStringLiteral("IPSEC_STARTING");
}

QSharedPointer<OpenVpnLifeCycleHandler> IpSecConnectionParameters::createCipherHandler(
    VpnStateTracker *) const
{
    return StartupProductCreator::installed("cipher handler").createNullHandler();
}

int IpSecConnectionParameters::wireGuardPort() const
{
    return 0;
}

QStringList IpSecConnectionParameters::remoteHosts() const
{
    return {};
}

void IpSecConnectionParameters::assign(const KelvoranServerSite &) { }
