/*
 * Supplies the answers a platform gets when it does not override an operation, beside a few shared
 * steps that build on its overrides. The only state is the list of routed name servers:
 * protectRoutesToDns() adds to it and removeRoutesToDns() empties it, so the two calls belong
 * together. The remaining defaults change nothing and return a fixed answer.
 */
#include "os/OsAbstraction.h"

#include <QDebug>
#include <QNetworkConfigurationManager>
#include <QSysInfo>
#include <algorithm>

void OsAbstraction::setInterfaceUp(const QString &name)
{
    // Goes through the list form, so a platform implements only that one.
    setInterfacesUp(QStringList { name });
}

bool OsAbstraction::isTunTapProblemDetected()
{
    return false;
}

bool OsAbstraction::reinstallTunTapDriver()
{
    return true;
}

namespace {

QList<QHostAddress> usableNameServers(QList<QHostAddress> servers)
{
    // remove_if() only moves the kept servers to the front; erase() then cuts off the stale tail.
    servers.erase(std::remove_if(servers.begin(), servers.end(),
                      [](const QHostAddress &server) {
                          return server.isNull() || server.toString() == QLatin1String("0.0.0.0");
                      }),
        servers.end());
    return servers;
}

} // namespace

void OsAbstraction::protectRoutesToDns()
{
    qDebug() << "Protecting routes to DNS";
    const QList<QHostAddress> servers = usableNameServers(getNameServers());
    // Also reached when getNameServers() failed or the filter dropped every entry; the recorded
    // routes then stay as they were.
    if (servers.isEmpty()) {
        qDebug() << "Warning no DNS found.";
        return;
    }
    for (const QHostAddress &server : servers) {
        // Only routes reported in place are recorded. A second call without a removal in between
        // records the server again, which is needed because releaseRouteToHost() takes back one
        // protection at a time: two protections, two releases.
        if (protectRouteToHost(server))
            m_dnsRoutes.append(server);
    }
}

void OsAbstraction::removeRoutesToDns()
{
    qDebug() << "Removing routes to DNS";
    // Taken back as laid, whatever the name servers are now. A /32 route to a
    // present name server that this process did not lay is not ours: it may
    // be the user's own.
    const QList<QHostAddress> servers = m_dnsRoutes;
    // Emptied before the releases, so that a further call releases nothing twice, whatever the
    // releases answer.
    m_dnsRoutes.clear();
    for (const QHostAddress &server : servers)
        releaseRouteToHost(server);
}

bool OsAbstraction::isRouteToHostProtected(const QHostAddress &) const
{
    return false;
}

int OsAbstraction::openConnectionsTo(const QHostAddress &, quint16) const
{
    return 0;
}

int OsAbstraction::closeConnectionsTo(const QHostAddress &, quint16)
{
    return 0;
}

int OsAbstraction::resetConnectionsTo(const QHostAddress &, quint16)
{
    return 0;
}

int OsAbstraction::resetConnectionsFrom(const QHostAddress &)
{
    return 0;
}

void OsAbstraction::removeLeftoverHostRoutes() { }

bool OsAbstraction::hasAccessibilityPermission()
{
    // True lets a caller go on without asking the user for a permission.
    return true;
}

void OsAbstraction::openAccessibilitySettings() { }

Route4Entry OsAbstraction::getDefaultRoute()
{
    qDebug() << "Warning: get default route is not supported for your operative system!";
    return Route4Entry();
}

bool OsAbstraction::stopWebRtcLeakPrevention()
{
    return true;
}

bool OsAbstraction::startWebRtcLeakPrevention()
{
    return true;
}

bool OsAbstraction::autostartRequiresPreconditions()
{
    return false;
}

QString OsAbstraction::autostartPreconditionsQuestion()
{
    // Empty because autostartRequiresPreconditions() answers false by default; a platform that
    // overrides one needs the other too.
    return QString();
}

void OsAbstraction::executeAutostartPreconditions() { }

void OsAbstraction::addIpRouteArguments(QStringList &) { }

void OsAbstraction::installSigTermHandler() { }
void OsAbstraction::removeLeftoverFirewallChains() { }

QSharedPointer<LanBlokerAbstract> OsAbstraction::createAttemptGuard(
    const QStringList &, const LookUpAllowance &)
{
    // Null stands for no guard, so callers have to test the pointer before using it.
    return {};
}

void OsAbstraction::registerSigTermHandler(HandlerList &) { }

bool OsAbstraction::checkRoutingTableManagerProgram()
{
    return false;
}

void OsAbstraction::showInDock() { }

void OsAbstraction::hideFromDock() { }

bool OsAbstraction::canInstallWireGuard()
{
    return false;
}

bool OsAbstraction::installWireGuard()
{
    return true;
}

bool OsAbstraction::isFirewallAlreadyActive()
{
    return false;
}

void OsAbstraction::tapTunChanged() { }

QList<NetworkInterfaceEntry> OsAbstraction::listNetworkInterfaces()
{
    QNetworkConfigurationManager manager;
    QList<NetworkInterfaceEntry> entries;
    const QList<QNetworkConfiguration> configurations = manager.allConfigurations();
    for (const QNetworkConfiguration &configuration : configurations) {
        // Compares the exact bearer type: wireless, mobile and unknown bearers are left out, and
        // the list may be empty.
        if (configuration.bearerType() == QNetworkConfiguration::BearerEthernet)
            entries.append(NetworkInterfaceEntry(configuration));
    }
    return entries;
}

void OsAbstraction::printQtSystemInfo()
{
    qDebug() << "Qt System Info ==>> [init]";
    qDebug() << "Qt System Info ==>> currentCpuArchitecture" << QSysInfo::currentCpuArchitecture();
    qDebug() << "Qt System Info ==>> prettyProductName" << QSysInfo::prettyProductName();
    qDebug() << "Qt System Info ==>> productType" << QSysInfo::productType();
    qDebug() << "Qt System Info ==>> productVersion" << QSysInfo::productVersion();
    qDebug() << "Qt System Info ==>> [end]";
}
