/*
 * Runs a relay program that does the scrambling in OpenVPN's place. Before the start the command
 * is told that a relay is used; the request for the remote then starts the relay through
 * answerRemote() and points OpenVPN at the local port. Output lines arrive in processLine(), which
 * waits for the readiness line and remembers the last text, so that onProgramFinished() can give a
 * reason if the relay ends too early.
 */
#include "openvpn/ScrambleHandler.h"

#include "events/AbstractVpnCommand.h"
#include "model/ProtocolText.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/Remote.h"

#include <QDebug>

namespace {

const QString errorTitle = QStringLiteral("Error while starting the scramble relay");

} // namespace

ScrambleHandler::ScrambleHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
    VpnStateTracker &tracker, const QString &applicationDirectory)
    : ObfuscationTunnelHandler({ QStringLiteral("Scramble"), QStringLiteral("Scramble: "),
                                   errorTitle, QStringLiteral("RemoteLock") },
        os, std::move(interface), std::move(parameters), pools, frontend, tracker,
        applicationDirectory),
      m_readiness(
          QStringLiteral("Scramble relay listening on 127.0.0.1:%1/").arg(m_localPort).toLatin1())
{
    qDebug() << "ScrambleHandler::ScrambleHandler(OsAbstraction&, QSharedPointer<VpnInterface>, "
                "QSharedPointer<ConnectionParameters>, IpPoolList&, VpnFrontend&, "
                "VpnStateTracker&)";
}

ScrambleHandler::~ScrambleHandler()
{
    qDebug() << "virtual ScrambleHandler::~ScrambleHandler()";
}

QStringList ScrambleHandler::arguments(int protocol, int localPort, const QHostAddress &server,
    int serverPort, const QString &method, const QString &mask)
{
    // The order is fixed, as the relay gets plain positional arguments: role, protocol, local
    // port, server, server port, method.
    QStringList result { QStringLiteral("client"), protocolToString(protocol).toLower(),
        QString::number(localPort), server.toString(), QString::number(serverPort), method };
    // Only these two methods take a mask; for another one the list ends with the method, and a
    // configured mask is not passed on.
    if (method == QLatin1String("xormask") || method == QLatin1String("obfuscate"))
        result << mask;
    return result;
}

void ScrambleHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    qDebug() << "virtual void ScrambleHandler::onOpenVpnPrepareArguments(AbstractVpnCommand&)";
    // The relay scrambles the traffic, so OpenVPN must not do it a second time.
    command.setScrambleRelayed();
}

void ScrambleHandler::onRemote(Remote &remote)
{
    if (m_process.state() == QProcess::NotRunning)
        qDebug() << "virtual void ScrambleHandler::onRemote(Remote&)";
    // The relay connects to the server's ordinary OpenVPN port, as the far end is the OpenVPN
    // server itself.
    answerRemote(remote, m_parameters->cipherSettings().port(),
        QStringLiteral("Scramble relay can't resolve hostname. DNS request failed."),
        [this] { startRelay(); });
}

void ScrambleHandler::onOpenVpnTerminated()
{
    qDebug() << "virtual void ScrambleHandler::onOpenVpnTerminated()";
    // Same order as for the other tunnel: the route is given up after the child that uses it.
    killChild();
    abortLock();
    releaseServerRoute();
}

void ScrambleHandler::startRelay()
{
    qDebug() << "void ScrambleHandler::startRelay()";
    const BackendOpenVpnConfigCipher cipher = m_parameters->cipherSettings();
    const QString program = applicationDirectory() + '/' + QLatin1String(programName);
    // Otherwise a relay that ends without a word would be explained by the last line of an earlier
    // run.
    m_lastLine.clear();
    if (!startChild(program,
            arguments(m_parameters->protocol(), m_localPort, m_server, cipher.port(),
                cipher.scrambleMethod(), cipher.scrambleMask()))) {
        qDebug() << "Can't start the scramble relay:" << m_process.errorString();
        fail(errorTitle,
            QStringLiteral("The scramble relay %1 could not be started: %2")
                .arg(program, m_process.errorString()));
    }
}

void ScrambleHandler::processLine(const QByteArray &line)
{
    // Blank lines are skipped, so a trailing empty line does not wipe out the message before it.
    if (!line.trimmed().isEmpty())
        m_lastLine = QString::fromUtf8(line.trimmed());
    // The text has to open the line, but what follows the slash is left open.
    if (line.startsWith(m_readiness)) {
        qDebug() << "Scramble relay started successfully and is listening at port" << m_localPort;
        childReady();
    }
}

void ScrambleHandler::onProgramFinished()
{
    // Ended before it was ready: the user learns why, not only that the
    // connection failed.
    if (isAwaitingReadiness()) {
        // The relay's last line is taken as its explanation; if it printed nothing, the user sees
        // a text such as "The scramble relay ended with exit code 2."
        const QString reason = m_lastLine.isEmpty()
            ? QStringLiteral("The scramble relay ended with exit code %1.")
                  .arg(m_process.exitCode())
            : m_lastLine;
        qWarning().noquote() << "Scramble relay ended before it was ready:" << reason;
        fail(errorTitle, reason);
        // fail() has already informed the user and aborted the lock, so the base class's handling
        // is skipped.
        return;
    }
    ObfuscationTunnelHandler::onProgramFinished();
}
