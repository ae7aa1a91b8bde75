#include "openvpn/ManagementSocket.h"

#include "base/ControlCharacters.h"
#include "events/Hold.h"
#include "events/HoldLock.h"
#include "events/OpenVpnLifeCycleHandler.h"
#include "events/OpenVpnState.h"
#include "messaging/ByteCount.h"
#include "openvpn/OpenVpnCommand.h"
#include "os/OsAbstraction.h"
#include "os/linux/ProcessSocketPeerCheck.h"
#include "os/linux/RootSwitch.h"
#include "os/linux/SavedTunnelPrograms.h"
#include "serverlist/OpenVpnConnectionParameters.h"
#include "serverlist/Remote.h"
#include "serverlist/RemoteLock.h"
#include "settings/BackendSettings.h"
#include "web/VpnCredentials.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

const QString startFailureTitle = QStringLiteral("OpenVPN could not be started");
const int killWaitMs = 5000;
// How far past OpenVPN's next whole second the empty line goes: its clock is
// the coarse wall clock, which may lag the fine one by a scheduler tick.
const int wakeMarginMs = 20;

// Fields of the line's payload (the text after its first ':').
QStringList payloadFields(const QString &line)
{
    return line.mid(line.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(','));
}

// A password line shows only its keyword: an auth-token line carries a secret.
QString loggable(const QString &line)
{
    static const QString password = QStringLiteral(">PASSWORD:");
    if (!line.startsWith(password))
        return line;
    for (const char *keyword : { "Need", "Verification Failed", "Auth-Token" }) {
        if (line.midRef(password.size()).startsWith(QLatin1String(keyword)))
            return password + QLatin1String(keyword);
    }
    return password;
}

// OpenVPN writes its replies and reports in small pieces without turning off
// the coalescing of small writes, so each piece after the first waits until
// the one before is acknowledged; this end acknowledges at once instead of
// the usual delay of 40 ms. The kernel ends the quick mode by itself, so it
// is asked for again at every read.
void acknowledgeAtOnce(const QTcpSocket &socket)
{
    const int on = 1;
    setsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

using Phase = ManagementSocketPhase::Phase;

template<typename Enum> const char *nameOf(Enum value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(value);
}

} // namespace

ManagementSocket::ManagementSocket(OsAbstraction *os,
    QSharedPointer<OpenVpnConnectionParameters> parameters,
    QSharedPointer<OpenVpnLifeCycleHandler> handlers,
    std::unique_ptr<ManagementPeerCheck> peerCheck, const QString &applicationDirectory)
    : m_os(os),
      m_parameters(std::move(parameters)),
      m_server(std::make_unique<QTcpServer>()),
      m_handlers(std::move(handlers)),
      m_monitor(*os, *this),
      m_peerCheck(peerCheck ? std::move(peerCheck) : std::make_unique<ProcessSocketPeerCheck>()),
      m_applicationDirectory(applicationDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                                            : applicationDirectory)
{
    connect(
        m_server.get(), &QTcpServer::newConnection, this, &ManagementSocket::connectionAccepted);
    if (m_server->listen(QHostAddress::LocalHost, 0)) {
        qDebug().noquote() << QStringLiteral("Server listening on %1:%2")
                                  .arg(m_server->serverAddress().toString())
                                  .arg(m_server->serverPort());
    } else {
        qDebug().noquote() << QStringLiteral(
            "Could not bind to ephemeral port on listen address %1: %2")
                                  .arg(m_server->serverAddress().toString(),
                                      m_server->errorString());
    }

    m_remoteWake.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, before that second has begun.
    m_remoteWake.setTimerType(Qt::PreciseTimer);
    connect(&m_remoteWake, &QTimer::timeout, this, [this] {
        if (m_client)
            m_client->write("\n");
    });
    connect(&m_process, &QProcess::errorOccurred, this, &ManagementSocket::processError);
    connect(&m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        &ManagementSocket::processFinished);
    connect(&m_process, &QProcess::readyReadStandardError, this, &ManagementSocket::readStdErr);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ManagementSocket::readStdOut);
    m_monitor.start();
}

ManagementSocket::~ManagementSocket()
{
    // A dying driver raises nothing; its program ends with it.
    m_process.disconnect(this);
    m_server->disconnect(this);
    if (m_client)
        m_client->disconnect(this);
    delete m_client.data();
    if (m_pendingRemote)
        delete m_pendingRemote.data();
    if (m_process.state() != QProcess::NotRunning) {
        killProcess();
        m_process.waitForFinished(killWaitMs);
    }
}

quint16 ManagementSocket::managementPort() const
{
    return m_server->serverPort();
}

void ManagementSocket::startVPN()
{
    m_environment = UpDownEnvironment();
    m_holdCounter = 0;
    m_authenticationFailures = 0;
    m_phase = ManagementSocketPhase();
    m_keptCredentials.reset();

    m_command = std::make_unique<OpenVpnCommand>(
        m_os, m_parameters->openVpnConfigFile(), managementPort());
    BackendSettings settings;
    m_command->prepare(settings, m_applicationDirectory);
    m_handlers->onOpenVpnPrepareArguments(*m_command);

    if (m_command->isStartRefused()) {
        // A handler told the user why already; reported from the event loop,
        // as a failed start of the process is.
        QMetaObject::invokeMethod(
            this, [this] { failToStart(QString()); }, Qt::QueuedConnection);
        return;
    }
    const QString untrusted = m_command->untrustedProgramReason();
    if (!untrusted.isEmpty()) {
        // Reported from the event loop, as a failed start of the process is.
        QMetaObject::invokeMethod(
            this, [this, untrusted] { failToStart(untrusted); }, Qt::QueuedConnection);
        return;
    }
    // OpenVPN waits up to a second after answering its own remote query, so
    // the first server is answered before the start and given to it.
    std::unique_ptr<Remote> first
        = m_command->mayGiveRemoteAtStart() ? m_command->configuredRemote() : nullptr;
    if (first) {
        m_phase.answerFirstRemote();
        offerRemote(first.release(), SLOT(remoteLockRelease_beforeStart()));
        return;
    }
    launch();
}

void ManagementSocket::launch()
{
    m_phase.launch();
    m_launcherOutput.forgetRefusal();
    m_command->start(m_process);
    QString problem;
    if (m_process.state() != QProcess::NotRunning
        && !SavedTunnelPrograms::add(m_process.processId(), &problem)) {
        // Unrecorded, it would outlive a crash of the client: it ends at
        // once, and its end ends the run.
        const QString reason = QStringLiteral("could not keep a record of the program: ") + problem;
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + reason;
        emit m_os->errorMessage(startFailureTitle, reason);
        killProcess();
        return;
    }
    m_handlers->onOpenVpnStarted(m_process);
}

void ManagementSocket::endBeforeStart()
{
    m_phase.terminate();
    if (m_pendingRemote)
        m_pendingRemote->deleteLater();
    m_pendingRemote = nullptr;
    QMetaObject::invokeMethod(
        this,
        [this] {
            qDebug() << "Vpn Terminated before its program started";
            m_monitor.stop();
            m_handlers->onOpenVpnTerminated();
        },
        Qt::QueuedConnection);
}

bool ManagementSocket::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ManagementSocket::failToStart(const QString &reason)
{
    m_phase.fail();
    m_monitor.stop();
    // Without a reason the user has been told why already.
    if (!reason.isEmpty()) {
        qWarning().noquote() << startFailureTitle + QStringLiteral(": ") + reason;
        emit m_os->errorMessage(startFailureTitle, reason);
    }
    m_handlers->onOpenVpnFailedToStart();
}

void ManagementSocket::connectionAccepted()
{
    qDebug() << "connectionAccepted";
    while (QTcpSocket *connection = m_server->nextPendingConnection()) {
        // A quick program connects before its start is reported: starting counts.
        if (m_process.state() == QProcess::NotRunning) {
            qDebug() << "I don't expect a connection just yet! Go away and leave me alone!";
            refuse(connection);
        } else if (m_client && m_client->isOpen()) {
            qDebug() << "I am already busy managing a connection! Go away and leave me alone!";
            refuse(connection);
        } else if (!m_peerCheck->isPeerOf(*connection, m_process.processId())) {
            refuse(connection);
        } else {
            m_clientConnected = true;
            m_clientSetUp = false;
            // A replacement goes on with its predecessor's failed logins.
            if (!m_phase.is(Phase::StartingReplacement))
                m_authenticationFailures = 0;
            m_phase.connect();
            // Bytes a former connection left must not start this one's first line.
            m_readBuffer.clear();
            m_handlers->onManagementConnected();
            if (m_client)
                m_client->deleteLater();
            m_client = connection;
            // Commands are short lines OpenVPN waits for: none may wait for
            // the acknowledgement of the one before.
            m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(connection, &QTcpSocket::readyRead, this, &ManagementSocket::readSocket);
            connect(
                connection, &QTcpSocket::disconnected, this, &ManagementSocket::connectionClosed);
            if (connection->bytesAvailable() > 0)
                readSocket();
        }
    }
}

void ManagementSocket::refuse(QTcpSocket *connection)
{
    connection->abort();
    connection->deleteLater();
}

void ManagementSocket::readSocket()
{
    if (!m_client) {
        qWarning() << "Can not read, OpenVPN management socket is null";
        return;
    }
    acknowledgeAtOnce(*m_client);
    m_readBuffer.append(m_client->readAll());
    int end;
    while ((end = m_readBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_readBuffer.left(end)).trimmed();
        m_readBuffer.remove(0, end + 1);
        handleLine(line);
    }
}

void ManagementSocket::handleLine(const QString &line)
{
    qDebug().noquote() << "OpenVPN mgmt message: " + loggable(line);
    if (line.startsWith(QLatin1String(">HOLD:")))
        handleHold();
    else if (line.startsWith(QLatin1String(">LOG:")))
        handleLog(payloadFields(line));
    else if (line.startsWith(QLatin1String(">REMOTE:")))
        handleRemote(payloadFields(line));
    else if (line.startsWith(QLatin1String(">STATE:")))
        handleState(payloadFields(line));
    else if (line.startsWith(QLatin1String(">PASSWORD:Need")))
        handlePasswordRequest();
    else if (line.startsWith(QLatin1String(">PASSWORD:Verification Failed"))) {
        ++m_authenticationFailures;
        m_keptCredentials.reset();
    } else if (line.startsWith(QLatin1String(">BYTECOUNT:")))
        handleByteCount(payloadFields(line));
    else if (line.startsWith(QLatin1String(">UPDOWN:")))
        handleUpDown(line);
    else if (line.startsWith(QLatin1String(">FATAL:")))
        m_handlers->onFatal(line.mid(line.indexOf(QLatin1Char(':')) + 1));
    else
        qDebug().noquote() << "unhandled message: " + loggable(line);
}

void ManagementSocket::handleLog(const QStringList &fields)
{
    if (fields.size() < 3) {
        qWarning() << "malformed management line: >LOG: with" << fields.size() << "fields";
        return;
    }
    const QString message = fields.mid(2).join(QLatin1Char(','));
    if (!message.startsWith(QLatin1String("Control Channel:")))
        return;
    qDebug().noquote() << message;
    const QStringList parts
        = message.mid(message.indexOf(QLatin1Char(':')) + 1).split(QLatin1Char(','));
    if (parts.size() < 2) {
        qWarning() << "malformed management line: Control Channel without a cipher";
        return;
    }
    m_handlers->onControlChannelCipher(
        parts.at(0).trimmed(), parts.at(1).split(QLatin1Char(' ')).last());
}

void ManagementSocket::handleUpDown(const QString &line)
{
    // Each block carries all its variables: what an earlier one set, such as
    // a name server the last push had and this one lacks, no longer holds.
    if (line.startsWith(QLatin1String(">UPDOWN:UP"))) {
        m_environment = UpDownEnvironment();
        m_environment.setDirection(QStringLiteral("UP"));
    } else if (line.startsWith(QLatin1String(">UPDOWN:DOWN"))) {
        m_environment = UpDownEnvironment();
        m_environment.setDirection(QStringLiteral("DOWN"));
    } else if (line != QLatin1String(">UPDOWN:ENV,END")) {
        m_environment.addVariable(QString(line).remove(QStringLiteral(">UPDOWN:ENV,")));
    } else if (m_environment.direction() == QLatin1String("UP")) {
        m_handlers->onUp(m_environment);
    } else if (m_environment.direction() == QLatin1String("DOWN")) {
        m_handlers->onDown(m_environment);
    }
}

void ManagementSocket::handlePasswordRequest()
{
    // A replacement program asks again for what its predecessor was given.
    if (m_keptCredentials && !m_phase.givenRemote() && m_authenticationFailures == 0) {
        const auto [username, password] = *std::exchange(m_keptCredentials, std::nullopt);
        sendUsernamePassword(username, password);
        return;
    }
    m_handlers->onPasswordRequest(m_authenticationFailures);
}

void ManagementSocket::handleHold()
{
    if (!m_clientSetUp) {
        m_clientSetUp = true;
        for (const char *command :
            { "echo on all", "state on all", "bytecount 1", "log on all", "verb 2" })
            sendCommand(QLatin1String(command));
    }
    Hold *hold = new Hold(m_holdCounter++, this);
    m_currentHold = hold;
    connect(hold, &Hold::release, this, &ManagementSocket::holdRelease);
    connect(hold, &Hold::abort, this, &ManagementSocket::holdAbort);
    HoldLock *lock = hold->lock();
    m_handlers->onHold(*hold);
    lock->release();
}

void ManagementSocket::holdRelease()
{
    if (m_currentHold)
        m_currentHold->deleteLater();
    m_currentHold = nullptr;
    sendCommand(QStringLiteral("hold release"));
}

void ManagementSocket::holdAbort()
{
    qDebug() << "Hold Abort";
    if (m_currentHold)
        m_currentHold->deleteLater();
    m_currentHold = nullptr;
    sendSigTerm();
}

void ManagementSocket::handleRemote(const QStringList &fields)
{
    if (fields.size() < 3) {
        qWarning() << "malformed management line: >REMOTE: with" << fields.size() << "fields";
        return;
    }
    m_remoteQueriedAt = QDateTime::currentMSecsSinceEpoch();
    offerRemote(new Remote(fields.at(0), fields.at(1).toInt(), fields.at(2)),
        SLOT(remoteLockRelease_onOpenVPNTrigger()));
}

void ManagementSocket::offerRemote(Remote *remote, const char *releaseSlot)
{
    m_pendingRemote = remote;
    connect(remote, SIGNAL(release()), this, releaseSlot);
    connect(remote, &Remote::abort, this, &ManagementSocket::remoteLockAbort);
    RemoteLock *lock = remote->lock();
    m_handlers->onRemote(*remote);
    lock->release();
}

void ManagementSocket::remoteLockRelease_beforeStart()
{
    if (!m_pendingRemote || !m_phase.is(Phase::AnsweringFirstRemote))
        return;
    Remote *remote = m_pendingRemote;
    m_pendingRemote = nullptr;
    qDebug().noquote() << QStringLiteral("OpenVPN is given its remote %1 %2 %3")
                              .arg(remote->host())
                              .arg(remote->port())
                              .arg(remote->protocol());
    m_command->giveRemote(*remote);
    m_lastRemote = std::make_unique<Remote>(remote->host(), remote->port(), remote->protocol());
    remote->deleteLater();
    launch();
}

void ManagementSocket::remoteLockRelease_onOpenVPNTrigger()
{
    if (!m_pendingRemote)
        return;
    Remote *remote = m_pendingRemote;
    if (remote->isModified()) {
        const QString command = QStringLiteral("remote MOD %1 %2 %3")
                                    .arg(remote->host())
                                    .arg(remote->port())
                                    .arg(remote->protocol());
        qDebug().noquote() << command;
        sendCommand(command);
    } else {
        sendCommand(QStringLiteral("remote ACCEPT"));
    }
    wakeAfterTheQuerySecond();
    m_lastRemote = std::make_unique<Remote>(remote->host(), remote->port(), remote->protocol());
    m_pendingRemote = nullptr;
    remote->deleteLater();
}

// OpenVPN 2.6 waits for the answer in rounds of its management loop that
// each last until the whole second after the one it asked in, counted in its
// wall-clock seconds; within a round a second-long wait for the next line
// ends only when a line arrives. The answer is taken at once, but OpenVPN goes
// on to connect only when a line arrives after that second has begun, or one
// second after the answer. An empty line is no command and brings no reply.
// The query was made at the latest when its line was read here, so its second
// has ended at the next whole second after the reading.
void ManagementSocket::wakeAfterTheQuerySecond()
{
    const qint64 secondEnd = (m_remoteQueriedAt / 1000 + 1) * 1000 + wakeMarginMs;
    const qint64 wait = secondEnd - QDateTime::currentMSecsSinceEpoch();
    // An answer sent after that second ends the wait itself.
    if (wait > 0)
        m_remoteWake.start(int(wait));
}

void ManagementSocket::remoteLockRelease_onReconnect()
{
    if (m_pendingRemote)
        m_pendingRemote->deleteLater();
    m_pendingRemote = nullptr;
}

void ManagementSocket::remoteLockAbort()
{
    qDebug() << "Remote Lock Abort";
    if (m_pendingRemote)
        m_pendingRemote->deleteLater();
    m_pendingRemote = nullptr;
    sendSigTerm();
}

void ManagementSocket::handleState(const QStringList &fields)
{
    if (fields.size() < 5) {
        qWarning() << "malformed management line: >STATE: with" << fields.size() << "fields";
        return;
    }
    // A program making way for its replacement reports its own end, not the tunnel's.
    if (m_phase.is(Phase::MakingWay))
        return;
    OpenVpnState state
        = OpenVpnState::reported(fields.at(1), fields.at(2), fields.at(3), fields.at(4));
    m_handlers->onState(state);
    if (state.type() == OpenVpnState::RECONNECTING)
        replaceAskingForRemote();
}

void ManagementSocket::replaceAskingForRemote()
{
    // Only a program given its remote is replaced, and not once a handler
    // has stopped the run on this state.
    if (!m_clientConnected || !m_phase.makeWay())
        return;
    qDebug() << "OpenVPN restarts asking for its remote";
    sendCommand(QStringLiteral("signal SIGTERM"));
}

void ManagementSocket::handleByteCount(const QStringList &fields)
{
    if (fields.size() < 2) {
        qWarning() << "malformed management line: >BYTECOUNT: with" << fields.size() << "fields";
        return;
    }
    // A field that is not a number counts 0.
    m_handlers->onByteCount(ByteCount(fields.at(0).toULongLong(), fields.at(1).toULongLong()));
}

void ManagementSocket::onDefaultRouteRestored()
{
    onDefaultRouteChanged();
}

void ManagementSocket::onDefaultRouteLost() { }

void ManagementSocket::onDefaultRouteChanged()
{
    if (m_pendingRemote || !m_lastRemote)
        return;
    // The handlers see the remote again; what they change is not sent.
    offerRemote(new Remote(m_lastRemote->host(), m_lastRemote->port(), m_lastRemote->protocol()),
        SLOT(remoteLockRelease_onReconnect()));
}

void ManagementSocket::sendUsernamePassword(const QString &username, const QString &password)
{
    storeVpnCredentials(username, password);
    if (m_phase.givenRemote())
        m_keptCredentials = std::make_pair(username, password);
    const std::optional<QString> user = escapeForManagement(username);
    const std::optional<QString> secret = escapeForManagement(password);
    if (!user || !secret) {
        // A line break would end the command early: nothing is sent, and
        // without an answer OpenVPN would wait for ever.
        const QString which = !user && !secret ? QStringLiteral("user name and password")
            : !user                            ? QStringLiteral("user name")
                                               : QStringLiteral("password");
        const QString reason
            = QStringLiteral("The VPN %1 contains a control character.").arg(which);
        qWarning().noquote() << reason;
        emit m_os->errorMessage(QStringLiteral("Credentials can not be sent to OpenVPN"), reason);
        sendSigTerm();
        return;
    }
    sendCommand(QStringLiteral("username \"Auth\" \"") + *user + QLatin1Char('"'));
    sendCommand(QStringLiteral("password \"Auth\" \"") + *secret + QLatin1Char('"'));
}

void ManagementSocket::sendSigTerm()
{
    qDebug() << "Send SigTerm to OpenVPN";
    if (m_phase.is(Phase::AnsweringFirstRemote)) {
        endBeforeStart();
        return;
    }
    // A stopped program has no successor to hand its credentials to.
    if (m_phase.givenRemote())
        m_keptCredentials.reset();
    m_phase.stop();
    if (m_clientConnected && m_client)
        sendCommand(QStringLiteral("signal SIGTERM"));
    else
        killProcess();
}

void ManagementSocket::killProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    raiseEffectiveIds();
    m_process.kill();
    lowerEffectiveIds();
}

void ManagementSocket::sendCommand(const QString &command)
{
    if (!m_client) {
        qWarning() << "Can not send command, OpenVPN management socket is null";
        return;
    }
    m_client->write(command.toUtf8() + '\n');
}

void ManagementSocket::readStdOut()
{
    m_launcherOutput.readStandardOutput();
}

void ManagementSocket::readStdErr()
{
    m_launcherOutput.readStandardError();
}

void ManagementSocket::processError(QProcess::ProcessError processError)
{
    if (processError == QProcess::FailedToStart) {
        qDebug() << "processError: failed to start" << nameOf(processError);
        // The program and the system's words: missing, not executable.
        failToStart(m_process.program() + QStringLiteral(": ") + m_process.errorString());
        return;
    }
    qDebug() << "processError: " << nameOf(processError) << ", ignored";
}

void ManagementSocket::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "processFinished" << exitCode << ", " << nameOf(exitStatus);
    checkTermination();
}

void ManagementSocket::connectionClosed()
{
    m_remoteWake.stop();
    m_handlers->onManagementDisconnected();
    if (m_currentHold)
        m_currentHold->deleteLater();
    m_currentHold = nullptr;
    m_clientConnected = false;
    checkTermination();
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
    m_client = nullptr;
}

void ManagementSocket::checkTermination()
{
    readStdOut();
    readStdErr();
    if (m_clientConnected || m_process.state() != QProcess::NotRunning)
        return;
    if (m_phase.is(Phase::MakingWay)) {
        qDebug() << "OpenVPN ended to be restarted: exit code" << m_process.exitCode();
        m_command->askForRemote();
        launch();
        return;
    }
    m_keptCredentials.reset();
    if (!m_phase.managed() && m_launcherOutput.refused()) {
        // The launcher started nothing: the run failed to start.
        failToStart(m_launcherOutput.refusalReason());
        return;
    }
    qDebug() << "Vpn Terminated: exit code: " << m_process.exitCode()
             << " - exit status: " << nameOf(m_process.exitStatus());
    m_phase.terminate();
    m_monitor.stop();
    m_handlers->onOpenVpnTerminated();
}
