/*
 * Runs the WebSocket tunnel client as a child process for OpenVPN to connect through. onRemote
 * hands answerRemote a callback to startWsTunnel, which picks the program, builds its command line
 * and starts it, or reports the error through fail. The child's output comes to processLine, where
 * the readiness text leads to childReady. When OpenVPN ends, the child, the lock and the server
 * route are given up together.
 */
#include "openvpn/WsTunnelHandler.h"

#include "model/ProtocolText.h"
#include "os/OsAbstraction.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/Remote.h"

#include <QDebug>

// The readiness text is built from the inherited m_parameters, since the parameters argument has
// been moved from by then. It is computed once, so it holds for the protocol set at construction.
WsTunnelHandler::WsTunnelHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
    VpnStateTracker &tracker, const QString &applicationDirectory)
    : ObfuscationTunnelHandler(
        { QStringLiteral("WsTunnel"), QStringLiteral("WsTunnel: "),
            QStringLiteral("Error while starting WsTunnel"), QStringLiteral("RemoteLock") },
        os, std::move(interface), std::move(parameters), pools, frontend, tracker,
        applicationDirectory),
      m_useOsProgramPath(applicationDirectory.isEmpty()),
      m_readiness(readinessText(m_parameters->protocol()).toLatin1())
{
    qDebug() << "WsTunnelHandler::WsTunnelHandler(OsAbstraction&, QSharedPointer<VpnInterface>, "
                "QSharedPointer<ConnectionParameters>, IpPoolList&, VpnFrontend&, "
                "VpnStateTracker&)";
}

WsTunnelHandler::~WsTunnelHandler()
{
    qDebug() << "virtual WsTunnelHandler::~WsTunnelHandler()";
}

QStringList WsTunnelHandler::arguments(
    int protocol, int localPort, int openVpnPort, const QHostAddress &server, int wsTunnelPort)
{
    return { QStringLiteral("client"), QStringLiteral("-L"),
        QStringLiteral("%1://%2:127.0.0.1:%3")
            .arg(protocolToString(protocol).toLower())
            .arg(localPort)
            .arg(openVpnPort),
        QStringLiteral("wss://%1:%2").arg(server.toString()).arg(wsTunnelPort) };
}

QString WsTunnelHandler::readinessText(int protocol)
{
    return QStringLiteral("Starting %1 server listening cnx on")
        .arg(protocolToString(protocol).toUpper());
}

void WsTunnelHandler::onRemote(Remote &remote)
{
    // Only the log line depends on the process state; the remote is answered on every call.
    if (m_process.state() == QProcess::NotRunning)
        qDebug() << "virtual void WsTunnelHandler::onRemote(Remote&)";
    answerRemote(remote, m_parameters->wsTunnelPort(),
        QStringLiteral("WsTunnel can't resolve hostname. DNS request failed."),
        [this] { startWsTunnel(); });
}

void WsTunnelHandler::onOpenVpnTerminated()
{
    qDebug() << "virtual void WsTunnelHandler::onOpenVpnTerminated()";
    killChild();
    abortLock();
    releaseServerRoute();
}

void WsTunnelHandler::startWsTunnel()
{
    qDebug() << "void WsTunnelHandler::startWsTunnel()";
    if (!m_os.isWsTunnelSupported()) {
        qDebug() << "Can't start WsTunnel. WsTunnel is not supported on this Operative System.";
        fail(QStringLiteral("Error while starting WsTunnel"),
            QStringLiteral("WsTunnel is not supported on this Operative System"));
        return;
    }
    const QString program = m_useOsProgramPath
        ? m_os.wsTunnelProgramPath()
        : applicationDirectory() + '/' + QLatin1String(programName);
    if (!startChild(program,
            arguments(m_parameters->protocol(), m_localPort, m_parameters->cipherSettings().port(),
                m_server, m_parameters->wsTunnelPort()))) {
        qDebug() << "Can't start WsTunnel.";
        fail(QStringLiteral("Error while starting WsTunnel"),
            QStringLiteral("WsTunnel could not be started"));
    }
}

// Searches inside the line instead of comparing it whole, because colour codes may surround the
// text. Lines without it are ignored.
void WsTunnelHandler::processLine(const QByteArray &line)
{
    // The client colours its log; the text itself is plain.
    if (line.contains(m_readiness)) {
        qDebug() << "WsTunnel started successfully and is listening at port " << m_localPort;
        childReady();
    }
}
