#include "app/CleanUpRunnable.h"

#include "app/ConsoleOutput.h"
#include "app/PrivateRuntimeDirectory.h"
#include "messaging/WebSocketTokenFile.h"
#include "os/BlackHoleRouteManager.h"
#include "os/linux/endChildProcesses.h"
#include "protection/DnsStack.h"
#include "protection/createOsAbstraction.h"
#include "protection/removeLeftoverLanBlocker.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"
#include "settings/BackendSettings.h"

#include <QDebug>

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

    // A stale socket file (nobody answers) is removed by the probe itself.
    if (m_server.isServerRunning()) {
        printToStandardError(QStringLiteral("kelvoran: another instance is running; it keeps its "
                                            "connection, nothing was cleaned up"));
        return instanceRunningExitCode;
    }

    const std::unique_ptr<OsAbstraction> os = m_createOs();
    BackendSettings settings;
    bool failed = false;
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

    os->cleanUpWireGuardInterface(settings.wireGuardInterfaceName());
    // Whether the outside-DNS chains the steps above removed are all gone.
    failed |= !removeLeftoverOutsideDnsBlocker();

    DnsStack dnsStack(os.get());
    BlackHoleRouteManager routeManager(*os, BlackHoleRouteProgress());

    qDebug() << "VpnBackend Command Line: execute option --cleanup";

    const QStringList savedLayers = settings.currentDnsStack();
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
