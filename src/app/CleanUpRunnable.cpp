#include "app/CleanUpRunnable.h"

#include "app/ConsoleOutput.h"
#include "app/PrivateRuntimeDirectory.h"
#include "messaging/WebSocketTokenFile.h"
#include "os/BlackHoleRouteManager.h"
#include "os/linux/MachineLock.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "os/linux/endChildProcesses.h"
#include "protection/DnsStack.h"
#include "protection/LegacyRootRecords.h"
#include "protection/SavedDnsLayers.h"
#include "protection/SavedWireGuardLink.h"
#include "protection/createOsAbstraction.h"
#include "protection/removeLeftoverLanBlocker.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"

#include <QDebug>
#include <QScopeGuard>

CleanUpRunnable::CleanUpRunnable(const OsAbstractionCreator &createOs,
    const NegotiationTimeouts &timeouts, bool endChildPrograms)
    : m_createOs(createOs),
      m_endChildPrograms(endChildPrograms),
      m_server(&m_handlerFactory, QString(), timeouts)
{
    if (!m_createOs)
        m_createOs = [] { return createOsAbstraction(); };
}

int CleanUpRunnable::run()
{
    // After a termination signal this process is the client's own image:
    // the tunnel programs it started are its children still.
    if (m_endChildPrograms)
        endChildProcesses(childGraceMs);

    // The machine lock, not this user's socket: another user's client may
    // be the one running.
    switch (MachineLock::acquire()) {
    case MachineLock::Outcome::Held:
        break;
    case MachineLock::Outcome::HeldElsewhere:
        printToStandardError(QStringLiteral("kelvoran: another instance is running; it keeps its "
                                            "connection, nothing was cleaned up"));
        return instanceRunningExitCode;
    case MachineLock::Outcome::Unavailable:
        printToStandardError(QStringLiteral("kelvoran: cannot tell whether another instance is "
                                            "running (see the log); nothing was cleaned up"));
        return stepFailedExitCode;
    }
    // Held while the clean-up runs, by this run alone.
    const auto releaseLock = qScopeGuard([] { MachineLock::release(); });

    // A client killed outright leaves them to no one; first, so that none
    // of them puts back what the steps below take away.
    bool failed = !SavedTunnelPrograms::endAll(childGraceMs);

    const std::unique_ptr<OsAbstraction> os = m_createOs();
    // The OS layer reports tool failures here rather than to a window.
    QObject::connect(os.get(), &OsAbstraction::errorMessage,
        [&failed](const QString &message, const QString &info) {
            qWarning().noquote() << "Clean-up: " + message + ": " + info;
            failed = true;
        });

    os->cleanUpTunInterface();
    os->cleanUpNullInterface();
    // The kill switch's chains would keep the machine off the network with
    // nobody left to lift them.
    failed |= !removeLeftoverLanBlocker();

    LegacyRootRecords().reportIgnored();
    os->cleanUpWireGuardInterface(SavedWireGuardLink::read());
    SavedWireGuardLink::clear();
    // Whether the outside-DNS chains the steps above removed are all gone.
    failed |= !removeLeftoverOutsideDnsBlocker();

    DnsStack dnsStack(os.get());
    BlackHoleRouteManager routeManager(*os, BlackHoleRouteProgress());

    qDebug() << "VpnBackend Command Line: execute option --cleanup";

    const QStringList savedLayers = SavedDnsLayers::read();
    if (!savedLayers.isEmpty()) {
        qDebug() << "Recover DNS state.";
        dnsStack.setStack(savedLayers);
        dnsStack.popAll();
    }

    m_server.removeServer();
    WebSocketTokenFile::removeLeftovers(PrivateRuntimeDirectory::path());

    os->removeRoutesToDns();
    os->removeLeftoverHostRoutes();
    os->unbindIpv6();

    routeManager.removeLeftoverRoutes();

    return failed ? stepFailedExitCode : cleanedUpExitCode;
}
