/*
 * Builds the launcher's command line for one OpenConnect run and starts it with raised effective
 * ids. The handlers may replace the host through setRemote() before start() puts the arguments
 * together. start() then checks the launcher and the script relay, sets the child's environment
 * and raises the ids around the start call. A refusal is reported through the OS layer's
 * errorMessage signal and leaves the process unstarted.
 */
#include "tunnels/openconnect/OpenConnectCommand.h"

#include "base/InstalledFiles.h"
#include "checkTrustedPath.h"
#include "openconnectlauncher/OpenConnectLauncherNames.h"
#include "os/OsAbstraction.h"
#include "os/linux/RootChildProcess.h"
#include "os/linux/RootSwitch.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QUrl>

namespace {

const QString startFailureTitle = QStringLiteral("OpenConnect can not be started");

} // namespace

OpenConnectCommand::OpenConnectCommand(OsAbstraction *os, const QString &host, int port,
    int protocol, int commandPort, int statusPort, int reconnectTimeout,
    const QString &applicationDirectory)
    : m_os(os),
      m_host(host),
      m_port(port),
      m_protocol(protocol),
      m_commandPort(commandPort),
      m_statusPort(statusPort),
      m_reconnectTimeout(reconnectTimeout),
      m_applicationDirectory(applicationDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                            : applicationDirectory)
{
}

QString OpenConnectCommand::program() const
{
    return m_applicationDirectory + QLatin1Char('/')
        + QLatin1String(InstalledFiles::openConnectLauncher);
}

QString OpenConnectCommand::scriptPath() const
{
    return m_applicationDirectory + QLatin1Char('/')
        + QLatin1String(InstalledFiles::vpncScriptRelay);
}

bool OpenConnectCommand::isIpv6ProtectionRequired() const
{
    // The setting is read anew at each call; protection is needed only when the system has IPv6
    // enabled as well.
    return BackendSettings().preventIpv6Leak() && m_os->isIPv6Enabled();
}

void OpenConnectCommand::setRemote(const QHostAddress &address)
{
    // Works only on later calls of arguments(), so it has to come before start().
    m_host = address.toString();
}

QStringList OpenConnectCommand::arguments() const
{
    // QUrl puts an IPv6 address in brackets, without which the port would
    // read as part of the address.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(m_host);
    url.setPort(m_port);
    url.setPath(QStringLiteral("/"));
    // The two numbers are the ports of the local TCP listeners that the program connects back to.
    QStringList result { url.toString(), QStringLiteral("--verbose"),
        QStringLiteral("--kelvoran-port-cmd-fd"), QString::number(m_commandPort),
        QStringLiteral("--kelvoran-port-cmd-fd-write"), QString::number(m_statusPort),
        QStringLiteral("--script"), scriptPath() };
    // Without DTLS the tunnel's data stays on the TLS connection.
    if (m_protocol == 1)
        result << QStringLiteral("--no-dtls");
    result << QStringLiteral("--reconnect-timeout") << QString::number(m_reconnectTimeout);
    return result;
}

QString OpenConnectCommand::untrustedProgramReason() const
{
    // The launcher is checked before the relay, and the first refusal is the one returned.
    for (const QString &path : { program(), scriptPath() }) {
        if (const MaybeRefusal refusal = checkTrustedPath(QFile::encodeName(path).toStdString()))
            return QString::fromStdString(refusal->message);
    }
    return QString();
}

// Gives no result: a caller learns of a refusal from process.state(), which is still NotRunning.
void OpenConnectCommand::start(QProcess &process)
{
    const QStringList argumentList = arguments();
    qDebug() << "Starting " << program() << " with arguments " << argumentList;
    const QString untrusted = untrustedProgramReason();
    if (!untrusted.isEmpty()) {
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + untrusted;
        emit m_os->errorMessage(startFailureTitle, untrusted);
        return;
    }
    // Replaces the environment the child would otherwise inherit; it has to be set before the
    // start to have an effect.
    process.setProcessEnvironment(RootChildProcess::cleanEnvironment());
    // Nothing but the start happens while the ids are raised; without them
    // the launcher would only refuse, so nothing is started.
    if (!raiseEffectiveIds()) {
        // Lowered on this path too, before anything is logged or signalled.
        lowerEffectiveIds();
        const QString reason = QStringLiteral("the effective user id 0 is not available");
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + reason;
        emit m_os->errorMessage(startFailureTitle, reason);
        return;
    }
    process.start(program(), argumentList, QIODevice::ReadWrite);
    lowerEffectiveIds();
}
