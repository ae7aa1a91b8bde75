/*
 * Drives an OpenConnect run and turns its reports into the life cycle calls the handlers know from
 * OpenVPN. The program connects back to two local TCP listeners: the command channel brings
 * requests and progress lines and takes the answers, the status channel takes the periodic status
 * request. startVPN() first offers a remote to the handlers, and the program starts once that
 * remote is released. A started run is over when both the process and the command channel are
 * gone, in whichever order; m_ended keeps its end from being reported twice.
 */
#include "tunnels/openconnect/OpenConnectManagementSocket.h"

#include "base/ControlCharacters.h"
#include "events/OpenVpnLifeCycleHandler.h"
#include "events/OpenVpnState.h"
#include "messaging/ByteCount.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/serverDidNotAnswer.h"
#include "model/ProtocolText.h"
#include "os/OsAbstraction.h"
#include "os/ProgramStarts.h"
#include "os/linux/ProcessSocketPeerCheck.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"
#include "tunnels/openconnect/OpenConnectCommand.h"
#include "tunnels/openconnect/runVpncScript.h"
#include "tunnels/openconnect/serverCouldNotBeReached.h"
#include "web/SignedChecksums.h"
#include "web/VpnCredentials.h"

#include <QDebug>
#include <QMetaEnum>

namespace {

const QString startFailureTitle = QStringLiteral("OpenConnect can not be started");
const QString loginFailedText = QStringLiteral("Login Failed. Please try to connect again.");
// Two days: the program keeps trying to get back to the server until told to stop.
constexpr int reconnectTimeoutSeconds = 172800;
// The longest time the destructor blocks while the killed program ends.
constexpr int killWaitMs = 5000;
constexpr qint64 trustedListLimit = 65536;
const QByteArray progressKeyword = ">VPNINFO_PROGRESS";

// Works for enums known to Qt's meta-object system, as those of QProcess are.
template<typename Enum> const char *nameOf(Enum value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(value);
}

// The text after a keyword and the one character that separates them.
QString after(const QString &text, const char *keyword)
{
    return text.mid(int(qstrlen(keyword)) + 1);
}

// The parts of the report's last word, "(TLS1.2)-(ECDHE-RSA-SECP256R1)-(AES-256-GCM)".
QStringList cipherParts(const QString &text)
{
    // The example above gives seven parts, with the brackets still on them: "(TLS1.2)", "(ECDHE",
    // "RSA", "SECP256R1)", "(AES", "256" and "GCM)". The callers check the number of parts before
    // they pick any.
    return text.trimmed().split(QLatin1Char(' ')).last().split(QLatin1Char('-'));
}

QString withoutLast(const QString &text, int count)
{
    // A count beyond the length gives an empty string; left() with a negative number would return
    // the whole text.
    return text.left(qMax(0, text.size() - count));
}

void raiseState(OpenVpnLifeCycleHandler &handlers, OpenVpnState state)
{
    handlers.onState(state);
}

// The trusted values of the signed list, read anew each time; a missing,
// unsigned or changed list trusts nothing.
QStringList trustedCertificates()
{
    const QByteArray list = SignedChecksums().readVerifiedFile(
        QLatin1String(OpenConnectManagementSocket::trustedCertificatesFile), trustedListLimit);
    QStringList values;
    for (const QByteArray &line : list.split('\n')) {
        // Trimming also takes off a carriage return, so that a value can be compared as a whole;
        // blank lines are dropped.
        const QString value = QString::fromUtf8(line).trimmed();
        if (!value.isEmpty())
            values << value;
    }
    return values;
}

} // namespace

OpenConnectManagementSocket::OpenConnectManagementSocket(OsAbstraction *os,
    QSharedPointer<VpnInterface> vpnInterface, VpnFrontend *frontend,
    QSharedPointer<ConnectionParameters> parameters,
    QSharedPointer<OpenVpnLifeCycleHandler> handlers,
    std::unique_ptr<ManagementPeerCheck> peerCheck, const QString &applicationDirectory,
    OpenConnectTiming timing)
    : m_os(os),
      m_vpnInterface(std::move(vpnInterface)),
      m_frontend(frontend),
      m_parameters(std::move(parameters)),
      m_handlers(std::move(handlers)),
      m_routeMonitor(*os, *this),
      m_peerCheck(peerCheck ? std::move(peerCheck) : std::make_unique<ProcessSocketPeerCheck>()),
      m_applicationDirectory(applicationDirectory)
{
    // Only set up here; the timer starts when the server has taken the tunnel.
    m_statusTimer.setInterval(timing.statusIntervalMs);
    m_answerTimer.setSingleShot(true);
    // The server gets the whole wait: a coarse timer may end it up to 5 %
    // early (up to a second from 20 s on).
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    m_answerTimer.setInterval(timing.serverAnswerMs);
    connect(&m_answerTimer, &QTimer::timeout, this, &OpenConnectManagementSocket::serverSilent);
    connect(&m_commandServer, &QTcpServer::newConnection, this,
        &OpenConnectManagementSocket::connectionAccepted_cmd_fd);
    connect(&m_statusServer, &QTcpServer::newConnection, this,
        &OpenConnectManagementSocket::connectionAccepted_cmd_fd_write);
    // Both have to listen before the program starts, because their port numbers go on its command
    // line.
    listen(m_commandServer);
    listen(m_statusServer);
    connect(&m_process, &QProcess::started, this, [] { ProgramStarts::note(); });
    connect(&m_process, &QProcess::errorOccurred, this, &OpenConnectManagementSocket::processError);
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        &OpenConnectManagementSocket::processFinished);
    connect(&m_process, &QProcess::readyReadStandardError, this,
        &OpenConnectManagementSocket::readStdErr);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
        &OpenConnectManagementSocket::readStdOut);
    connect(&m_statusTimer, &QTimer::timeout, this, &OpenConnectManagementSocket::statusRequest);
    // A route change that comes before the first start is dropped by onDefaultRouteChanged(), as
    // there is no m_lastRemote yet.
    m_routeMonitor.start();
}

OpenConnectManagementSocket::~OpenConnectManagementSocket()
{
    // A dying driver raises nothing; its program ends with it.
    m_process.disconnect(this);
    m_commandServer.disconnect(this);
    m_statusServer.disconnect(this);
    // Deleting a connected socket may emit disconnected(), which would run the close slots and
    // through them the handlers, so the signals are cut first.
    for (QTcpSocket *socket : { m_commandSocket.data(), m_statusSocket.data() }) {
        if (socket) {
            socket->disconnect(this);
            delete socket;
        }
    }
    // An offer that was not released or aborted is still owned here; deleting a null pointer does
    // nothing.
    delete m_pendingRemote.data();
    if (m_process.state() != QProcess::NotRunning) {
        // Killed rather than terminated, because the channel on which its requests would be
        // answered is already gone.
        killProcess(false);
        m_process.waitForFinished(killWaitMs);
    }
}

void OpenConnectManagementSocket::listen(QTcpServer &server)
{
    // Port 0 lets the system pick a free port, and the loopback address keeps other machines out.
    if (server.listen(QHostAddress::LocalHost, 0)) {
        qDebug().noquote() << QStringLiteral("Server listening on %1:%2")
                                  .arg(server.serverAddress().toString())
                                  .arg(server.serverPort());
    } else {
        qDebug().noquote() << QStringLiteral(
            "Could not bind to ephemeral port on listen address %1: %2")
                                  .arg(QHostAddress(QHostAddress::LocalHost).toString(),
                                      server.errorString());
    }
}

quint16 OpenConnectManagementSocket::commandPort() const
{
    // Reads 0 once the listener is closed, which happens as soon as the program has connected, so
    // it has to be asked before the start.
    return m_commandServer.serverPort();
}

quint16 OpenConnectManagementSocket::statusPort() const
{
    return m_statusServer.serverPort();
}

void OpenConnectManagementSocket::startVPN()
{
    // All of this is reset before the remote is offered, because the release, and with it the
    // start, may happen inside offerRemote().
    m_environment = UpDownEnvironment();
    // "n/a" stands for an address that has not been reported; the "CSTP connected" branch of
    // parseProgress() tests for it.
    m_remoteIp = QStringLiteral("n/a");
    m_localIp = QStringLiteral("n/a");
    m_failure.clear();
    m_launcherOutput.forgetRefusal();
    m_managed = false;
    m_stopRequested = false;
    m_userStopped = false;
    m_ended = false;
    m_addressReported = false;
    m_tunnelUp = false;
    const KelvoranServerSite site = m_parameters->serverSite();
    // Ownership of the remote passes to offerRemote(); the release and abort slots dispose of it.
    offerRemote(site.pickOpenConnectRemote(m_parameters->protocol()).release(),
        SLOT(remoteLockRelease_onStart()));
}

bool OpenConnectManagementSocket::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void OpenConnectManagementSocket::offerRemote(Remote *remote, const char *releaseSlot)
{
    // Set before the handlers see the remote, since the slots that may run during the offer read
    // it.
    m_pendingRemote = remote;
    // The slot differs between a start and a route change, so it comes in as a SLOT() string.
    connect(remote, SIGNAL(release()), this, releaseSlot);
    connect(remote, &Remote::abort, this, &OpenConnectManagementSocket::remoteLockAbort);
    // This lock is held while the handlers are called, so that one of them finishing at once does
    // not release the remote before the others have seen it.
    RemoteLock *lock = remote->lock();
    m_handlers->onRemote(*remote);
    lock->release();
}

void OpenConnectManagementSocket::remoteLockRelease_onStart()
{
    // Null when the offer was already released or aborted.
    if (!m_pendingRemote)
        return;
    // Cleared before the handlers are called below, so that a stop or a route change from there
    // does not find an offer still open. The object itself goes later, as this slot may be running
    // inside its signal.
    Remote *remote = m_pendingRemote;
    m_pendingRemote = nullptr;
    remote->deleteLater();
    if (m_stopRequested) {
        qDebug() << "Stopped before OpenConnect was started";
        endRun();
        return;
    }
    // The remote is read only now, after the handlers are done with it.
    OpenConnectCommand command(m_os, remote->host(), remote->port(),
        protocolFromString(remote->protocol()), commandPort(), statusPort(),
        reconnectTimeoutSeconds, m_applicationDirectory);
    // From here on a set m_lastRemote tells stopProgram(), remoteLockAbort() and serverSilent()
    // that a start was reached.
    m_lastRemote = std::make_unique<Remote>(remote->host(), remote->port(), remote->protocol());
    m_handlers->onOpenVpnPrepareArguments(command);
    // Taken from the command and not from the remote, because a handler may just have replaced the
    // host by an address. A host that is still a name gives a null address.
    m_startedGateway = QHostAddress(command.host());
    if (!command.isStartRefused())
        command.start(m_process);
    if (m_process.state() == QProcess::NotRunning) {
        // A handler or the command refused and told the user why, or the
        // start failed at once; reported from the event loop, as a later
        // failure is.
        QMetaObject::invokeMethod(
            this, [this] { failToStart(QString()); }, Qt::QueuedConnection);
        return;
    }
    QString problem;
    if (!SavedTunnelPrograms::add(m_process.processId(), &problem)) {
        // Unrecorded, it would outlive a crash of the client: it ends at
        // once, and its end ends the run.
        const QString reason = QStringLiteral("could not keep a record of the program: ") + problem;
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + reason;
        emit m_os->errorMessage(startFailureTitle, reason);
        killProcess(false);
        return;
    }
    // Runs until the server shows a sign of life in parseProgress() or certificateStep(), or until
    // the run is stopped or ends; otherwise serverSilent() gives up on it.
    m_answerTimer.start();
    m_handlers->onOpenVpnStarted(m_process);
}

void OpenConnectManagementSocket::remoteLockRelease_onReconnect()
{
    // The offer is merely closed: after a route change nothing has to be started.
    if (m_pendingRemote)
        m_pendingRemote->deleteLater();
    m_pendingRemote = nullptr;
}

void OpenConnectManagementSocket::remoteLockAbort()
{
    qDebug() << "Remote Lock Abort";
    if (m_pendingRemote)
        m_pendingRemote->deleteLater();
    m_pendingRemote = nullptr;
    // Once a start was reached, the end of the program ends the run. Before that, a stop the user
    // asked for ends it as terminated, and anything else counts as a failed start.
    if (m_lastRemote)
        stopProgram();
    else if (m_stopRequested)
        endRun();
    else
        failToStart(QString()); // the handler that aborted has said why
}

void OpenConnectManagementSocket::onDefaultRouteRestored()
{
    onDefaultRouteChanged();
}

// The program is left running, as it tries by itself to get back to the server for
// reconnectTimeoutSeconds.
void OpenConnectManagementSocket::onDefaultRouteLost() { }

void OpenConnectManagementSocket::onDefaultRouteChanged()
{
    // A second offer while one is open would overwrite m_pendingRemote and lose the first.
    if (m_pendingRemote || !m_lastRemote || m_ended)
        return;
    // The handlers see the remote again; the running program is left alone.
    offerRemote(new Remote(m_lastRemote->host(), m_lastRemote->port(), m_lastRemote->protocol()),
        SLOT(remoteLockRelease_onReconnect()));
}

// Empties the listener's queue and returns at most one connection, or null. A connection is turned
// away while no program runs, when the channel is already taken, or when its other end is not the
// started process.
QTcpSocket *OpenConnectManagementSocket::acceptProgram(
    QTcpServer &server, const QPointer<QTcpSocket> &current)
{
    QTcpSocket *accepted = nullptr;
    while (QTcpSocket *connection = server.nextPendingConnection()) {
        // Refused unless the peer check, the last of the three tests, says otherwise.
        bool refused = true;
        // A quick program connects before its start is reported: starting counts.
        if (m_process.state() == QProcess::NotRunning)
            qDebug() << "I don't expect a connection just yet! Go away and leave me alone!";
        else if (accepted || (current && current->isOpen()))
            qDebug() << "I am already busy managing a connection! Go away and leave me alone!";
        else
            refused = !m_peerCheck->isPeerOf(*connection, m_process.processId());
        if (refused) {
            connection->abort();
            connection->deleteLater();
        } else {
            // The answers are short lines the program waits for: none may
            // wait for the acknowledgement of the one before.
            connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            accepted = connection;
        }
    }
    return accepted;
}

void OpenConnectManagementSocket::connectionAccepted_cmd_fd()
{
    qDebug() << "connectionAccepted";
    QTcpSocket *connection = acceptProgram(m_commandServer, m_commandSocket);
    if (!connection)
        return;
    // The channel has its one client, so nobody else can connect from here on.
    m_commandServer.close();
    m_commandChannelConnected = true;
    // Unlike m_commandChannelConnected this stays set after the channel closes; checkTermination()
    // uses it to tell a run that got going from a launcher that refused.
    m_managed = true;
    m_credentialPrompts = 0;
    m_commandBuffer.clear();
    m_commandSocket = connection;
    connect(
        connection, &QTcpSocket::readyRead, this, &OpenConnectManagementSocket::readSocket_cmd_fd);
    connect(connection, &QTcpSocket::disconnected, this,
        &OpenConnectManagementSocket::connectionClosed_cmd_fd);
    m_handlers->onManagementConnected();
    // Bytes that came before readyRead was connected might not be signalled again, so they are
    // read at once.
    if (connection->bytesAvailable() > 0)
        readSocket_cmd_fd();
}

void OpenConnectManagementSocket::connectionAccepted_cmd_fd_write()
{
    QTcpSocket *connection = acceptProgram(m_statusServer, m_statusSocket);
    if (!connection)
        return;
    // As with the command channel, one connection is all that is wanted.
    m_statusServer.close();
    m_credentialPrompts = 0;
    m_statusBuffer.clear();
    m_statusSocket = connection;
    connect(connection, &QTcpSocket::readyRead, this,
        &OpenConnectManagementSocket::readSocket_cmd_fd_write);
    connect(connection, &QTcpSocket::disconnected, this,
        &OpenConnectManagementSocket::connectionClosed_cmd_fd_write);
}

void OpenConnectManagementSocket::connectionClosed_cmd_fd()
{
    // What arrived just before the close still counts.
    readSocket_cmd_fd();
    m_handlers->onManagementDisconnected();
    // Has to be cleared before checkTermination(), which does nothing while the channel counts as
    // open.
    m_commandChannelConnected = false;
    checkTermination();
    if (m_commandSocket) {
        m_commandSocket->close();
        // Deleted later, because this slot runs inside a signal of that socket.
        m_commandSocket->deleteLater();
    }
    m_commandSocket = nullptr;
}

void OpenConnectManagementSocket::connectionClosed_cmd_fd_write()
{
    // The end of this channel has no say in the end of the run; later status requests only log a
    // warning.
    if (m_statusSocket) {
        m_statusSocket->close();
        m_statusSocket->deleteLater();
    }
    m_statusSocket = nullptr;
}

void OpenConnectManagementSocket::readSocket_cmd_fd()
{
    // The socket is tested again on each round, since a parsed line may lead to its being closed
    // and cleared. Reading goes on until nothing is left, which also picks up what came in during
    // the parsing.
    while (m_commandSocket) {
        const QByteArray bytes = m_commandSocket->readAll();
        if (bytes.isEmpty())
            return;
        m_commandBuffer.append(bytes);
        int end;
        // From "ab\ncd" the line "ab" is parsed and "cd" waits in the buffer for its line end.
        while (m_commandSocket && (end = m_commandBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_commandBuffer.left(end).trimmed();
            // Removed before it is parsed, so that a nested read does not handle the same line
            // twice.
            m_commandBuffer.remove(0, end + 1);
            parseCommandLine(line);
        }
    }
    qWarning() << "Can not read, OpenConnect management socket is null";
}

void OpenConnectManagementSocket::readSocket_cmd_fd_write()
{
    if (!m_statusSocket) {
        qWarning() << "Can not write, OpenVPN management socket is null";
        return;
    }
    // The channel carries nothing the client needs.
    m_statusBuffer.append(m_statusSocket->readAll());
    // Whole lines are dropped and an unfinished one stays: "a\nb" leaves "b". Without a line end,
    // lastIndexOf() gives -1 and 0 bytes are removed.
    m_statusBuffer.remove(0, m_statusBuffer.lastIndexOf('\n') + 1);
}

void OpenConnectManagementSocket::parseCommandLine(const QByteArray &line)
{
    if (line.startsWith(">REQUEST_USERNAME")) {
        // The flag stays set until the answer is sent, as the user may take a while to give it.
        m_usernameRequested = true;
        credentialStep();
    } else if (line.startsWith(">REQUEST_PASSWORD")) {
        m_passwordRequested = true;
        credentialStep();
    } else if (line.startsWith(">REQUEST_TO_TRUST_CERTIFICATE")) {
        certificateStep();
    } else if (line.startsWith(">VPNC_SCRIPT_START")) {
        scriptStep();
    } else if (line.startsWith(progressKeyword)) {
        QByteArray text = line.mid(progressKeyword.size() + 1);
        // The text counts only up to its first NUL byte.
        const int end = text.indexOf('\0');
        if (end >= 0)
            text.truncate(end);
        parseProgress(QString::fromLatin1(text));
    } else {
        qDebug().noquote() << "unhandled message: " + QString::fromLatin1(line);
    }
}

void OpenConnectManagementSocket::parseProgress(const QString &text)
{
    const auto begins
        = [&text](const char *keyword) { return text.startsWith(QLatin1String(keyword)); };
    // The first match wins. The general failure test stands near the end because take() also
    // records what it matches, and the specific reports must not get that far.
    if (begins("--servercert")) {
        m_answerTimer.stop();
        // Kept for the trust request, which certificateStep() decides by this value.
        m_serverCertificate = after(text, "--servercert");
        qDebug().noquote() << "Server certificate: " + m_serverCertificate;
    } else if (begins("Connected to HTTPS on")) {
        m_answerTimer.stop();
        raiseState(*m_handlers, OpenVpnState::connecting());
        qDebug().noquote() << text;
    } else if (begins(">DNS_UP INIT")) {
        m_environment.setDirection(QStringLiteral("UP"));
    } else if (begins(">DNS_UP END")) {
        // Without a preceding ">DNS_UP INIT" the end line raises nothing.
        if (m_environment.direction() == QLatin1String("UP")) {
            qDebug() << "Push DNS from VPN";
            m_handlers->onUp(m_environment);
        }
    } else if (begins(">DNS_0_UP") || begins(">DNS_1_UP") || begins(">DNS_2_UP")) {
        // The three keywords have the same length, so one of them serves to cut off all three.
        const QString value = after(text, ">DNS_0_UP").trimmed();
        if (value != QLatin1String("n/a")) {
            const int number = text.at(5).digitValue() + 1;
            m_environment.addVariable(
                QStringLiteral("foreign_option_%1=DNS %2").arg(number).arg(value));
        }
    } else if (begins(">VPNC_SCRIPT_ENV")) {
        // Collected one by one, until ">VPNC_SCRIPT_START" makes scriptStep() run the script with
        // them.
        m_environment.addVariable(after(text, ">VPNC_SCRIPT_ENV").trimmed());
    } else if (begins(">REMOTEIP")) {
        m_remoteIp = after(text, ">REMOTEIP");
        qDebug().noquote() << "openconnectManagementsocket serveraddress " + m_remoteIp;
    } else if (begins("CSTP connected")) {
        qDebug().noquote() << text;
        // The server took the tunnel: what failed before is over.
        m_failure.clear();
        // The handlers expect OpenVPN's sequence of states, so the single report is spread over
        // its steps in that order.
        raiseState(*m_handlers, OpenVpnState::connecting());
        raiseState(*m_handlers, OpenVpnState::wait());
        raiseState(*m_handlers, OpenVpnState::auth());
        raiseState(*m_handlers, OpenVpnState::getConfig());
        raiseState(*m_handlers, OpenVpnState::assignIp(m_localIp));
        raiseState(*m_handlers, OpenVpnState::addRoutes());
        m_statusTimer.start();
        // The address is already known when the tunnel comes back within a run, so the connected
        // state need not wait for another "Connected as".
        if (m_localIp != QLatin1String("n/a")) {
            m_addressReported = true;
            reportConnectedWhenUp();
        }
    } else if (begins("CSTP Ciphersuite:")) {
        qDebug().noquote() << text;
        controlChannelCipher(text);
    } else if (begins("Connected as")) {
        qDebug().noquote() << text;
        m_localIp = after(text, "Connected as").section(QLatin1Char(','), 0, 0);
        m_addressReported = true;
        reportConnectedWhenUp();
    } else if (begins("Established DTLS connection")) {
        qDebug().noquote() << text;
        dtlsCipher(text);
    } else if (begins(">RECONNECTING")) {
        qDebug().noquote() << text;
        raiseState(*m_handlers, OpenVpnState::reconnecting(QString()));
    } else if (begins(">KELVORANSTATS")) {
        byteCount(after(text, ">KELVORANSTATS"));
    } else if (begins(">KELVORANERR")) {
        const QString error = after(text, ">KELVORANERR");
        m_handlers->onFatal(error);
        qDebug().noquote() << error;
    } else if (m_failure.take(text)) {
        // Only kept for now: endRun() decides whether and how the user is told.
        qDebug().noquote() << "Error: " + text;
    } else if (begins("Got HTTP response: HTTP/1.1 401 Authentication failed")) {
        loginFailed();
    } else {
        qDebug().noquote() << "unhandled info progress: " + text;
    }
}

void OpenConnectManagementSocket::controlChannelCipher(const QString &text)
{
    const QStringList parts = cipherParts(text);
    // The highest index used below is 6.
    if (parts.size() < 7) {
        qWarning() << "malformed cipher report with" << parts.size() << "parts";
        return;
    }
    // "(TLS1.2)-(ECDHE-RSA-SECP256R1)-(AES-256-GCM)" gives "TLSv1.2" and "ECDHE-AES-256-GCM":
    // parts 2 and 3 are left out, and the brackets are cut off.
    m_handlers->onControlChannelCipher(QStringLiteral("TLSv") + parts.at(0).mid(4, 3),
        QStringList {
            parts.at(1).mid(1), parts.at(4).mid(1), parts.at(5), withoutLast(parts.at(6), 1) }
            .join(QLatin1Char('-')));
}

void OpenConnectManagementSocket::dtlsCipher(const QString &text)
{
    const QStringList parts = cipherParts(text);
    if (parts.size() < 5) {
        qWarning() << "malformed DTLS cipher report with" << parts.size() << "parts";
        return;
    }
    // A last word "(DTLS1.2)-(RSA)-(AES-256-GCM)." gives "DTLSv1.2" and "AES-256-GCM"; two
    // characters are cut from the end, the bracket and the full stop.
    m_handlers->onDtlsCipher(QStringLiteral("DTLSv") + parts.at(0).mid(5, 3),
        QStringList { parts.at(2).mid(1), parts.at(3), withoutLast(parts.at(4), 2) }.join(
            QLatin1Char('-')));
}

void OpenConnectManagementSocket::byteCount(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    // "1200,3400" gives the counts 1200 and 3400; fields after the second are ignored.
    if (fields.size() < 2) {
        qWarning() << "malformed traffic report with" << fields.size() << "field";
        return;
    }
    // A field that is not a number counts 0.
    m_handlers->onByteCount(
        ByteCount(fields.at(0).trimmed().toULongLong(), fields.at(1).trimmed().toULongLong()));
}

void OpenConnectManagementSocket::credentialStep()
{
    // Usually the request for the name leads to one prompt that yields both values; the password
    // then waits in store and answers its own request here.
    if ((!m_storedUsername.isEmpty() && m_usernameRequested)
        || (!m_storedPassword.isEmpty() && m_passwordRequested)) {
        sendUsernameOrPasswordToManagementSocket();
    } else if (m_credentialPrompts != 0) {
        // Both values go once sent: a further request means they were refused.
        loginFailed();
        stopProgram();
    } else {
        // Counted before the handlers are asked, since they may answer within the call.
        ++m_credentialPrompts;
        m_handlers->onPasswordRequest(0);
    }
}

void OpenConnectManagementSocket::loginFailed()
{
    // Keeps endRun() from reporting the same failure a second time.
    m_failure.setTold();
    m_frontend->error(
        VpnFrontendErrorMessage::createError(m_parameters, loginFailedText, QString()));
}

void OpenConnectManagementSocket::sendUsernamePassword(
    const QString &username, const QString &password)
{
    const bool badUsername = containsControlCharacters(username);
    const bool badPassword = containsControlCharacters(password);
    if (badUsername || badPassword) {
        // A line break would end the answer early and the rest would answer
        // the program's next question: nothing is sent, and the attempt ends.
        const QString which = badUsername && badPassword ? QStringLiteral("user name and password")
            : badUsername                                ? QStringLiteral("user name")
                                                         : QStringLiteral("password");
        const QString reason
            = QStringLiteral("The VPN %1 contains a control character.").arg(which);
        qWarning().noquote() << reason;
        m_frontend->error(VpnFrontendErrorMessage::createError(
            m_parameters, QStringLiteral("Credentials can not be sent to OpenConnect."), reason));
        m_failure.setTold();
        stopProgram();
        return;
    }
    storeVpnCredentials(username, password);
    m_storedUsername = username;
    m_storedPassword = password;
    // Without an open request the values stay stored until credentialStep() needs them.
    if (m_usernameRequested || m_passwordRequested)
        sendUsernameOrPasswordToManagementSocket();
}

void OpenConnectManagementSocket::sendUsernameOrPasswordToManagementSocket()
{
    // Sent as given: blanks at either end belong to the credential.
    if (m_usernameRequested) {
        sendCommand(m_storedUsername + QLatin1Char('\n'));
        // Emptied once sent, which is how credentialStep() recognises a repeated request as a
        // refusal.
        m_storedUsername.clear();
        m_usernameRequested = false;
    } else if (m_passwordRequested) {
        sendCommand(m_storedPassword + QLatin1Char('\n'));
        m_storedPassword.clear();
        m_passwordRequested = false;
    }
}

void OpenConnectManagementSocket::certificateStep()
{
    // The server has shown its certificate, so it is no longer silent; the decision is not held to
    // the answer time.
    m_answerTimer.stop();
    // Only an exact match with a line of the signed list is accepted.
    if (!m_serverCertificate.isEmpty() && trustedCertificates().contains(m_serverCertificate)) {
        sendCommand(QStringLiteral("yes\n"));
        return;
    }
    const QString refusal = m_serverCertificate.isEmpty()
        ? QStringLiteral("The server's certificate could not be checked.")
        : QStringLiteral("The server's certificate is not trusted: ") + m_serverCertificate;
    qWarning().noquote() << refusal;
    // Not shown here: endRun() reports it, unless an earlier cause is kept already.
    m_failure.setCause(refusal);
    stopProgram();
}

void OpenConnectManagementSocket::scriptStep()
{
    const QString reason = m_environment.variables().value(QStringLiteral("reason")).toLower();
    // Set before the script runs, so that processFinished() also undoes a connect that failed
    // halfway.
    if (reason == QLatin1String("connect"))
        m_scriptConfigured = true;
    const bool bringsUp
        = reason == QLatin1String("connect") || reason == QLatin1String("reconnect");
    // Until the tunnel is laid again, no report of an address means it is up.
    if (!bringsUp && reason != QLatin1String("pre-init"))
        m_tunnelUp = false;
    if (runVpncScript(
            m_os, m_vpnInterface, m_parameters, m_frontend, m_environment, m_startedGateway)) {
        qDebug() << "VpncScript executed correctly.";
        sendCommand(QStringLiteral(">VPNC_SCRIPT_OK\n"));
        // The program has taken its configuration back itself, so processFinished() has nothing
        // left to undo.
        if (reason == QLatin1String("disconnect"))
            m_scriptConfigured = false;
        // Only these runs bring the tunnel up.
        if (bringsUp) {
            // The handlers get the environment before the connected state can be raised.
            m_handlers->onUp(m_environment);
            m_tunnelUp = true;
            reportConnectedWhenUp();
        }
    } else {
        qDebug() << "VpncScript failed.";
        sendCommand(QStringLiteral(">VPNC_SCRIPT_FAILED\n"));
        // The script's run has told the user why.
        m_failure.setTold();
        stopProgram();
    }
}

void OpenConnectManagementSocket::statusRequest()
{
    sendStatusCommand(QStringLiteral("s"));
}

void OpenConnectManagementSocket::reportConnectedWhenUp()
{
    // The address report and the script run may come in either order; whichever is second raises
    // the state.
    if (!m_addressReported || !m_tunnelUp)
        return;
    // Both are used up, so that a reconnect needs a new address report and a new script run before
    // the state is raised again.
    m_addressReported = false;
    m_tunnelUp = false;
    raiseState(*m_handlers, OpenVpnState::connected(QString(), m_localIp, m_remoteIp));
}

void OpenConnectManagementSocket::sendCommand(const QString &text)
{
    write(m_commandSocket, text, "Warning: OpenConnect cmd_fd socket is null");
}

void OpenConnectManagementSocket::sendStatusCommand(const QString &text)
{
    write(m_statusSocket, text, "Warning: OpenConnect cmd_fd_write socket is null");
}

void OpenConnectManagementSocket::write(
    QTcpSocket *socket, const QString &text, const char *missing)
{
    if (!socket) {
        qWarning() << missing;
        return;
    }
    QByteArray bytes = text.toUtf8();
    // Nothing from a NUL character onwards is sent.
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    // The line end is added to each message; the status command "s" has no other.
    if (socket->write(bytes) != bytes.size() || socket->write("\n", 1) != 1)
        qWarning() << "Error in sending command to socket";
    // Hands the bytes to the system now instead of at the next turn of the event loop.
    socket->flush();
}

void OpenConnectManagementSocket::sendSigTerm()
{
    // Makes endRun() keep a failure in the log, as a user who stopped the run needs no error
    // message.
    m_userStopped = true;
    stopProgram();
}

void OpenConnectManagementSocket::stopProgram()
{
    qDebug() << "Send SigTerm to OpenConnect";
    m_answerTimer.stop();
    // An offer made after a route change does not count here, because m_lastRemote is set by then
    // and a program may be running.
    if (m_pendingRemote && !m_lastRemote) {
        // Nothing runs yet: the program is not started once the remote is released.
        m_stopRequested = true;
        return;
    }
    // With the command channel open the program can end in order and still have its disconnect
    // script run answered; without it, it is killed.
    killProcess(m_commandChannelConnected);
}

void OpenConnectManagementSocket::killProcess(bool orderly)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The launcher runs as root.
    raiseEffectiveIds();
    if (orderly)
        m_process.terminate();
    else
        m_process.kill();
    lowerEffectiveIds();
}

void OpenConnectManagementSocket::readStdErr()
{
    m_launcherOutput.readStandardError();
}

void OpenConnectManagementSocket::readStdOut()
{
    m_launcherOutput.readStandardOutput();
}

void OpenConnectManagementSocket::processError(QProcess::ProcessError error)
{
    // QProcess emits no finished() for a failed start, so the run has to be ended here. The other
    // errors are left to processFinished().
    if (error == QProcess::FailedToStart) {
        qDebug() << "processError: failed to start" << nameOf(error);
        failToStart(m_process.program() + QStringLiteral(": ") + m_process.errorString());
        return;
    }
    qDebug() << "processError: " << nameOf(error) << ", ignored";
}

void OpenConnectManagementSocket::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "processFinished" << exitCode << ", " << nameOf(exitStatus);
    // Undone once: after the program's own disconnect run a second one would
    // fail on the vanished device and take back a host route twice.
    if (m_scriptConfigured) {
        // Still needed when the program ended without a successful disconnect run, for instance
        // because it was killed.
        runVpncScriptCleanup(
            m_os, m_vpnInterface, m_parameters, m_frontend, m_environment, m_startedGateway);
        m_scriptConfigured = false;
    }
    // Comes after the clean-up, so that the handlers hear of the end only when the network
    // settings have been taken back.
    checkTermination();
}

void OpenConnectManagementSocket::checkTermination()
{
    // The remaining output is read first, because the test for a refusal below depends on it.
    readStdOut();
    readStdErr();
    // Called both when the channel closes and when the process ends; the later of the two gets
    // past this line.
    if (m_ended || m_commandChannelConnected || m_process.state() != QProcess::NotRunning)
        return;
    if (!m_managed && m_launcherOutput.refused()) {
        // The launcher started nothing: the run failed to start.
        failToStart(m_launcherOutput.refusalReason());
        return;
    }
    qDebug() << "Vpn Terminated: exit code: " << m_process.exitCode()
             << " - exit status: " << nameOf(m_process.exitStatus());
    endRun();
}

void OpenConnectManagementSocket::endRun()
{
    // Set before any handler is called, so that a call coming back from one does not end the run
    // again.
    m_ended = true;
    m_statusTimer.stop();
    m_answerTimer.stop();
    m_addressReported = false;
    m_tunnelUp = false;
    m_routeMonitor.stop();
    // Empty when the user has been told already; unreachableServer() is then empty too.
    const QString failure = m_failure.text();
    const QString unreachable = m_failure.unreachableServer();
    // The order matters: a stop by the user silences every failure, and an unreachable server gets
    // its own message in place of the general one.
    if (m_userStopped && !failure.isEmpty()) {
        qDebug().noquote() << "Stopped by the user, not reported: " + failure;
    } else if (!unreachable.isEmpty()) {
        // Plain words for the user; openconnect's line with them and here.
        qWarning().noquote() << "The OpenConnect server " + unreachable
                + " could not be reached: " + failure;
        m_frontend->error(serverCouldNotBeReached(m_parameters, unreachable, failure));
    } else if (!failure.isEmpty()) {
        m_handlers->onFatal(failure);
    }
    // Comes after the failure report, so that the reason is known before the end.
    m_handlers->onOpenVpnTerminated();
}

void OpenConnectManagementSocket::failToStart(const QString &reason)
{
    // A failed start may arrive twice, from processError() and from the call posted in
    // remoteLockRelease_onStart(); the first one counts.
    if (m_ended)
        return;
    m_ended = true;
    m_answerTimer.stop();
    m_routeMonitor.stop();
    // An empty reason means that the user has been told elsewhere.
    if (!reason.isEmpty()) {
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + reason;
        emit m_os->errorMessage(startFailureTitle, reason);
    }
    // Takes the place of onOpenVpnTerminated(), which is not called for a failed start.
    m_handlers->onOpenVpnFailedToStart();
}

void OpenConnectManagementSocket::serverSilent()
{
    if (m_ended || !m_lastRemote)
        return;
    const QString server = m_lastRemote->host();
    qWarning().noquote() << "No answer from the OpenConnect server " + server;
    m_frontend->error(serverDidNotAnswer(m_parameters, server, false));
    // Marked before the stop, so that the end of the program brings no second message.
    m_failure.setTold();
    stopProgram();
}
