#include "utilityrunmodes/CleanUpRunnable.h"

#include "logging/ConsoleOutput.h"
#include "logging/FileMessageHandler.h"
#include "logging/WarningRecorder.h"
#include "messaging/WebSocketTokenFile.h"
#include "os/BlackHoleRouteManager.h"
#include "os/linux/MachineLock.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "os/linux/endChildProcesses.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "privileges/takeMachineLock.h"
#include "protection/DnsStack.h"
#include "protection/IpTablesWebSocketGuard.h"
#include "protection/SavedCleanUpChoices.h"
#include "protection/SavedDnsLayers.h"
#include "protection/SavedWireGuardLink.h"
#include "protection/createOsAbstraction.h"
#include "protection/removeLeftoverLanBlocker.h"
#include "protection/removeLeftoverOutsideDnsBlocker.h"
#include "singleinstance/SingleInstanceServerName.h"

#include <QDebug>
#include <QLocalServer>
#include <QScopeGuard>

#include <unistd.h>

CleanUpRunnable::CleanUpRunnable(const OsAbstractionCreator &createOs, bool endChildPrograms)
    : m_createOs(createOs), m_endChildPrograms(endChildPrograms)
{
    if (!m_createOs)
        m_createOs = [] {
            return createOsAbstraction(std::make_unique<NullSigTermHandlerHolder>(),
                LinuxNetworkProtectionFactory::DnsManagerChoice::RootRecord);
        };
}

namespace {

const QString consolePrefix = QStringLiteral("kelvoran: ");

// Started as root through sudo or pkexec, the process keeps root as its
// saved id after the drop to the user.
bool canBecomeRoot()
{
    uid_t real = 0, effective = 0, saved = 0;
    return ::getresuid(&real, &effective, &saved) == 0 && (effective == 0 || saved == 0);
}

} // namespace

bool CleanUpRunnable::step(const QString &name, const std::function<bool()> &action)
{
    m_toolFailures.clear();
    const WarningRecorder recorder;
    const bool done = action();
    if (done && m_toolFailures.isEmpty())
        return true;
    // The tool's own words where the OS layer reported them, else what the
    // step logged.
    const QStringList reasons = m_toolFailures.isEmpty() ? recorder.warnings() : m_toolFailures;
    printToStandardError(consolePrefix + QStringLiteral("clean-up: ") + name
        + QStringLiteral(" failed")
        + (reasons.isEmpty() ? QString()
                             : QStringLiteral(": ") + reasons.join(QStringLiteral("; "))));
    return false;
}

int CleanUpRunnable::run()
{
    if (!canBecomeRoot()) {
        printToStandardError(consolePrefix
            + QStringLiteral("--cleanup must be run as root (through sudo or pkexec); nothing "
                             "was cleaned up"));
        return stepFailedExitCode;
    }
    // After a termination signal this process is the client's own image:
    // the tunnel programs it started are its children still.
    if (m_endChildPrograms)
        endChildProcesses(childGraceMs);

    // The machine lock, not this user's socket: another user's client may
    // be the one running.
    QString lockProblem;
    switch (acquireMachineLock(&lockProblem)) {
    case MachineLock::Outcome::Held:
        break;
    case MachineLock::Outcome::HeldElsewhere:
        printToStandardError(consolePrefix
            + QStringLiteral("another instance is running; it keeps its connection, nothing was "
                             "cleaned up"));
        return instanceRunningExitCode;
    case MachineLock::Outcome::Unavailable:
        printToStandardError(consolePrefix
            + QStringLiteral("cannot tell whether another instance is running: ") + lockProblem
            + QStringLiteral("; nothing was cleaned up"));
        return stepFailedExitCode;
    }
    // Held while the clean-up runs, by this run alone.
    const auto releaseLock = qScopeGuard([] { MachineLock::release(); });

    // A client killed outright leaves them to no one; first, so that none
    // of them puts back what the steps below take away.
    bool failed = !step(QStringLiteral("ending the tunnel programs a client left"),
        [] { return SavedTunnelPrograms::endAll(childGraceMs); });

    const std::unique_ptr<OsAbstraction> os = m_createOs();
    // The OS layer reports tool failures here rather than to a window.
    QObject::connect(os.get(), &OsAbstraction::errorMessage,
        [this](const QString &message, const QString &info) {
            qWarning().noquote() << "Clean-up: " + message + ": " + info;
            m_toolFailures.append(info.isEmpty() ? message : message + QStringLiteral(": ") + info);
        });

    failed |= !step(QStringLiteral("removing the outside-DNS blocker chains"), [&os] {
        os->cleanUpTunInterface();
        os->cleanUpNullInterface();
        return true;
    });
    // The kill switch's chains would keep the machine off the network with
    // nobody left to lift them.
    failed |= !step(QStringLiteral("removing the LAN blocker chains"),
        [] { return removeLeftoverLanBlocker(); });
    // Its rule would keep other users off a port no server listens on.
    failed |= !step(QStringLiteral("removing the WebSocket guard chain"),
        [] { return IpTablesWebSocketGuard::removeLeftovers(); });

    failed |= !step(QStringLiteral("removing the WireGuard link"), [&os] {
        os->cleanUpWireGuardInterface(SavedWireGuardLink::read());
        SavedWireGuardLink::clear();
        return true;
    });
    // Whether the outside-DNS chains the steps above removed are all gone.
    failed |= !step(QStringLiteral("checking that the outside-DNS blocker chains are gone"),
        [] { return removeLeftoverOutsideDnsBlocker(); });

    DnsStack dnsStack(os.get());
    BlackHoleRouteManager routeManager(*os, BlackHoleRouteProgress());

    qDebug() << "VpnBackend Command Line: execute option --cleanup";

    const QStringList savedLayers = SavedDnsLayers::read();
    if (!savedLayers.isEmpty()) {
        qDebug() << "Recover DNS state.";
        failed |= !step(QStringLiteral("restoring the saved name servers"), [&] {
            dnsStack.setStack(savedLayers);
            dnsStack.popAll();
            return true;
        });
    }

    // Only in a private directory the user has already: one that a restart
    // cleared away held nothing, and none is made for it. Its name is root's
    // record of the run: the user's own record is in her home.
    const QString recordedDirectory = SavedCleanUpChoices::privateDirectory();
    const QString privateDirectory = PrivateRuntimeDirectory::existingRecorded(recordedDirectory);
    if (!privateDirectory.isEmpty()) {
        QLocalServer::removeServer(singleInstanceServerName(privateDirectory));
        WebSocketTokenFile::removeLeftovers(privateDirectory);
    }
    // The directory made in /tmp for them would stay behind, empty, in the
    // shared directory; the next start makes one again.
    PrivateRuntimeDirectory::removeMadeDirectory(recordedDirectory);

    failed |= !step(QStringLiteral("removing the host routes"), [&os] {
        os->removeRoutesToDns();
        os->removeLeftoverHostRoutes();
        return true;
    });
    failed |= !step(QStringLiteral("binding IPv6 again"), [&os] {
        os->unbindIpv6();
        return true;
    });
    failed |= !step(QStringLiteral("removing the blackhole routes"), [&routeManager] {
        routeManager.removeLeftoverRoutes();
        return true;
    });

    const QString logFile = FileMessageHandler::currentFileName();
    if (failed && !logFile.isEmpty())
        printToStandardError(
            consolePrefix + QStringLiteral("clean-up: the log has the details: ") + logFile);
    return failed ? stepFailedExitCode : cleanedUpExitCode;
}
