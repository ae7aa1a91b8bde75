#include "openvpn/ObfuscationTunnelHandler.h"

#include "events/Hold.h"
#include "events/HoldLock.h"
#include "events/OpenVpnState.h"
#include "events/VpnStateTracker.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "os/OsAbstraction.h"
#include "os/ProgramStarts.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "protection/IpPoolList.h"
#include "protection/VpnInterface.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QUdpSocket>

namespace {

bool isFree(int port)
{
    // The children listen for TCP, and the WebSocket tunnel for UDP too.
    QTcpServer tcp;
    QUdpSocket udp;
    // Both probes must succeed. The sockets are locals, so they close on return and leave the port
    // to the child.
    return tcp.listen(QHostAddress::LocalHost, quint16(port))
        && udp.bind(QHostAddress::LocalHost, quint16(port));
}

// A free port when one is found in a few draws; a reconnection reuses it,
// so it is drawn only once per attempt.
int drawLocalPort()
{
    // The bounds are inclusive, hence the + 1: with bounds 10 and 12 the range is 3, and
    // bounded(3) adds 0, 1 or 2.
    const int range = ObfuscationTunnelHandler::highestLocalPort
        - ObfuscationTunnelHandler::lowestLocalPort + 1;
    int port = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        port = ObfuscationTunnelHandler::lowestLocalPort
            + int(QRandomGenerator::global()->bounded(range));
        if (isFree(port))
            return port;
    }
    // After 64 busy draws the last one is returned all the same, so the caller gets a port within
    // the bounds, not 0.
    qWarning() << "No free local port found, trying" << port;
    return port;
}

} // namespace

ObfuscationTunnelHandler::ObfuscationTunnelHandler(Names names, OsAbstraction &os,
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters,
    IpPoolList &pools, VpnFrontend &frontend, VpnStateTracker &tracker,
    const QString &applicationDirectory)
    : m_names(std::move(names)),
      m_os(os),
      m_interface(std::move(interface)),
      m_parameters(std::move(parameters)),
      m_pools(pools),
      m_localPort(drawLocalPort()),
      m_frontend(frontend),
      m_tracker(tracker),
      m_applicationDirectory(applicationDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                            : applicationDirectory)
{
    m_readinessTimer.setSingleShot(true);
    m_readinessTimer.setInterval(defaultReadinessTimeout);
    connect(
        &m_readinessTimer, &QTimer::timeout, this, &ObfuscationTunnelHandler::onReadinessTimeout);
    connect(&m_process, &QProcess::started, this, [] { ProgramStarts::note(); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
        &ObfuscationTunnelHandler::processStandardOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this,
        &ObfuscationTunnelHandler::processStandardError);
    // Emitted for a crash or a kill too, but not for a program that failed to start.
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        [this] { onProgramFinished(); });
}

ObfuscationTunnelHandler::~ObfuscationTunnelHandler()
{
    // A list dropped with a live tunnel (engine or driver deleted) raises no
    // termination: what the attempt holds goes here.
    m_process.disconnect(this);
    // With the signals cut above, this kill cannot call onProgramFinished() during destruction.
    killChild();
    releaseServerRoute();
}

void ObfuscationTunnelHandler::setReadinessTimeout(int milliseconds)
{
    m_readinessTimer.setInterval(milliseconds);
}

void ObfuscationTunnelHandler::onState(OpenVpnState &state)
{
    // OpenVPN only sees the local end; the user wants the real server.
    m_tracker.updateState(state.name(), state.cause(), state.localIp(),
        m_server.isNull() ? QString() : m_server.toString());
}

void ObfuscationTunnelHandler::processStandardOutput()
{
    readChannel(QProcess::StandardOutput, m_pendingOutput, "stdout: ");
}

void ObfuscationTunnelHandler::processStandardError()
{
    readChannel(QProcess::StandardError, m_pendingError, "stderr: ");
}

void ObfuscationTunnelHandler::readChannel(
    QProcess::ProcessChannel channel, QByteArray &pending, const char *label)
{
    // readAll() reads only the current channel, so it is selected before each read.
    m_process.setReadChannel(channel);
    const QByteArray data = m_process.readAll();
    qDebug().noquote() << m_names.tunnel + ' ' + label + QString::fromUtf8(data).trimmed();
    // A line may arrive over several reads: only complete lines are examined.
    pending += data;
    // With "ab\ncd" pending, the last newline is at 2: "ab\n" is processed and "cd" waits for the
    // next read.
    const int end = pending.lastIndexOf('\n');
    if (end < 0)
        return;
    const QByteArray complete = pending.left(end + 1);
    pending.remove(0, end + 1);
    processBuffer(complete);
}

void ObfuscationTunnelHandler::processBuffer(QByteArray buffer)
{
    // Without this, split() would yield an extra empty line at the end; empty lines in between
    // still reach processLine().
    if (buffer.endsWith('\n'))
        buffer.chop(1);
    for (QByteArray line : buffer.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        processLine(line);
    }
}

void ObfuscationTunnelHandler::onProgramFinished()
{
    m_readinessTimer.stop();
    abortLock();
}

void ObfuscationTunnelHandler::answerRemote(
    Remote &remote, int tunnelPort, const QString &resolveError, const std::function<void()> &start)
{
    const bool running = m_process.state() != QProcess::NotRunning;
    // A running child that already serves the pool's current address is kept, and the remote is
    // answered without a lock.
    if (running && m_pools.getIp() == m_server) {
        qDebug().noquote() << m_names.routeLog + "Protecting route to" << m_server.toString();
        remote.setHost(QStringLiteral("127.0.0.1"));
        remote.setPort(m_localPort);
        // A plain protectServerRoute() would return early here, because the address is still noted
        // as protected.
        reprotectServerRoute();
    } else {
        if (running) {
            // The pool moved on after failed reconnects, and the tunnel
            // manager and the guards with it: the child follows, or it would
            // keep a server the guards no longer let through.
            qDebug().noquote() << m_names.routeLog + "Server changed from" << m_server.toString()
                               << "to" << m_pools.getIp().toString() << ", restarting";
            // Must come before takeLock(): the wait inside emits finished, and onProgramFinished()
            // would abort the new lock.
            killChild();
        }
        // Taken before start(), so that readiness or a failure finds a lock to release or abort.
        takeLock(remote);
        qDebug().noquote() << m_names.routeLog + "Protecting route to " + remote.host();
        m_server = m_pools.getIp();
        if (m_server.isNull()) {
            qDebug().noquote() << m_names.routeLog + "Error, could not resolve hostname";
            fail(resolveError, QString());
        } else {
            // A fresh address after a dead child: the old route goes first.
            releaseServerRoute();
            // When the server moves from A to B, m_server is already B here; the release above
            // dropped A through m_protectedServer, and this protects B.
            protectServerRoute();
            start();
        }
        remote.setHost(QStringLiteral("127.0.0.1"));
        remote.setPort(m_localPort);
    }
    m_interface->setTunnelPort(tunnelPort);
}

bool ObfuscationTunnelHandler::startChild(const QString &program, const QStringList &arguments)
{
    qDebug().noquote() << "Starting " + m_names.tunnel + ':' << program << arguments;
    // Half a line left by the previous child would otherwise be joined to the first line of this
    // one.
    m_pendingOutput.clear();
    m_pendingError.clear();
    m_process.start(program, arguments, QIODevice::ReadWrite);
    if (!m_process.waitForStarted(startTimeout))
        return false;
    QString problem;
    if (!SavedTunnelPrograms::add(m_process.processId(), &problem)) {
        // Unrecorded, it would outlive a crash of the client.
        qWarning().noquote() << m_names.tunnel
                + " is ended, no record of it could be kept: " + problem;
        // The kill emits finished, so the lock is already aborted when the caller gets false.
        killChild();
        return false;
    }
    m_readinessTimer.start();
    return true;
}

// Blocks until the child has ended or startTimeout has passed. Unless the signals are cut,
// onProgramFinished() runs within that wait.
void ObfuscationTunnelHandler::killChild()
{
    m_readinessTimer.stop();
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(startTimeout);
}

void ObfuscationTunnelHandler::childReady()
{
    // Stopped first, or the timeout would later report an error and kill a child that is ready.
    m_readinessTimer.stop();
    releaseLock();
}

void ObfuscationTunnelHandler::onReadinessTimeout()
{
    qWarning().noquote() << m_names.tunnel + " did not report readiness in time";
    // The division drops fractions: an interval of 2500 ms is reported as 2 seconds.
    fail(m_names.errorTitle,
        QStringLiteral("%1 did not report that it is ready within %2 seconds.")
            .arg(m_names.tunnel)
            .arg(m_readinessTimer.interval() / 1000));
    // Comes after fail(), so the user's message is sent before the child's end triggers its own
    // abortLock().
    killChild();
}

void ObfuscationTunnelHandler::takeLock(Remote &remote)
{
    m_remoteLock = remote.lock();
}

void ObfuscationTunnelHandler::takeLock(Hold &hold)
{
    m_holdLock = hold.lock();
}

bool ObfuscationTunnelHandler::hasLock() const
{
    return m_remoteLock || m_holdLock;
}

// A remote lock goes before a hold lock. With neither left, the call only logs.
void ObfuscationTunnelHandler::releaseLock()
{
    if (m_remoteLock)
        m_remoteLock->release();
    else if (m_holdLock)
        m_holdLock->release();
    else
        qDebug().noquote() << m_names.lockName + " vanished";
}

void ObfuscationTunnelHandler::abortLock()
{
    // Once the attempt is given up, a late timeout must not report a second error.
    m_readinessTimer.stop();
    if (m_remoteLock)
        m_remoteLock->abort();
    else if (m_holdLock)
        m_holdLock->abort();
    else
        qDebug().noquote() << m_names.lockName + " vanished";
}

void ObfuscationTunnelHandler::fail(const QString &message, const QString &informativeText)
{
    m_frontend.error(VpnFrontendErrorMessage::createError(m_parameters, message, informativeText));
    abortLock();
}

void ObfuscationTunnelHandler::protectServerRoute()
{
    // Does nothing without an address or while one is protected, so each protection is matched by
    // one release.
    if (m_server.isNull() || !m_protectedServer.isNull())
        return;
    m_protectedServer = m_server;
    m_os.protectRouteToHost(m_server);
}

void ObfuscationTunnelHandler::reprotectServerRoute()
{
    releaseServerRoute();
    protectServerRoute();
}

void ObfuscationTunnelHandler::releaseServerRoute()
{
    if (m_protectedServer.isNull())
        return;
    // Uses the remembered address, since m_server may already name the next server.
    m_os.releaseRouteToHost(m_protectedServer);
    // Cleared so that a repeated release does nothing and protectServerRoute() can act again.
    m_protectedServer.clear();
}
