#pragma once

#include "events/AbstractManagementSocket.h"
#include "events/UpDownEnvironment.h"
#include "openvpn/ManagementSocketPhase.h"
#include "os/DefaultRouteMonitor.h"
#include "os/DefaultRouteMonitorListener.h"
#include "os/LauncherOutput.h"
#include "os/ManagementPeerCheck.h"
#include "os/linux/RootChildProcess.h"

#include <QByteArray>
#include <QPointer>
#include <QProcess>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <optional>
#include <utility>

class Hold;
class OpenVpnCommand;
class OpenVpnConnectionParameters;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class Remote;

// The OpenVPN tunnel driver: runs the program as root and serves its
// management interface on a loopback port, turning every line into a
// lifecycle event and sending the answers once the handlers agree. Only the
// started program is accepted as management client, since the client is
// handed the credentials and steers the tunnel.
class ManagementSocket : public AbstractManagementSocket, public DefaultRouteMonitorListener {
    Q_OBJECT

public:
    // peerCheck: null for the real check; applicationDirectory: empty for
    // the directory of the running program.
    ManagementSocket(OsAbstraction *os, QSharedPointer<OpenVpnConnectionParameters> parameters,
        QSharedPointer<OpenVpnLifeCycleHandler> handlers,
        std::unique_ptr<ManagementPeerCheck> peerCheck = nullptr,
        const QString &applicationDirectory = QString());
    ~ManagementSocket() override;

    void startVPN() override;
    bool isRunning() const override;
    // 0 when the server could not listen.
    quint16 managementPort() const;

    void onDefaultRouteRestored() override;
    void onDefaultRouteLost() override;
    void onDefaultRouteChanged() override;

public slots:
    void sendSigTerm() override;
    void sendUsernamePassword(const QString &username, const QString &password) override;

private slots:
    void connectionAccepted();
    void connectionClosed();
    void readSocket();
    void processError(QProcess::ProcessError processError);
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void readStdErr();
    void readStdOut();
    void holdRelease();
    void holdAbort();
    void remoteLockRelease_beforeStart();
    void remoteLockRelease_onOpenVPNTrigger();
    void remoteLockRelease_onReconnect();
    void remoteLockAbort();

private:
    void launch();
    // Ends a run whose program never started, from the event loop.
    void endBeforeStart();
    // On a reconnect, a program given its remote at the start gives way to
    // one that asks for its remotes, so the next server is the handlers' choice.
    void replaceAskingForRemote();
    void refuse(QTcpSocket *connection);
    void handleLine(const QString &line);
    void handleLog(const QStringList &fields);
    void handleUpDown(const QString &line);
    void handleHold();
    void handlePasswordRequest();
    void handleRemote(const QStringList &fields);
    void handleState(const QStringList &fields);
    void handleByteCount(const QStringList &fields);
    void offerRemote(Remote *remote, const char *releaseSlot);
    void sendCommand(const QString &command);
    // After a remote answer given within the second OpenVPN asked in: one
    // empty line just after that second, which OpenVPN reads without a reply.
    void wakeAfterTheQuerySecond();
    void checkTermination();
    void failToStart(const QString &reason);
    // The process is killed as root: it runs as root.
    void killProcess();

    OsAbstraction *m_os;
    QSharedPointer<OpenVpnConnectionParameters> m_parameters;
    std::unique_ptr<QTcpServer> m_server;
    QPointer<QTcpSocket> m_client;
    RootChildProcess m_process;
    QByteArray m_readBuffer;
    QSharedPointer<OpenVpnLifeCycleHandler> m_handlers;
    std::unique_ptr<OpenVpnCommand> m_command;
    ManagementSocketPhase m_phase;
    // Counted over the run: a program that replaces another holds again.
    int m_holdCounter = 0;
    // The connection's set-up commands are sent, at its first hold.
    bool m_clientSetUp = false;
    // The credentials the program given its remote got, for the program that
    // may replace it; OpenVPN would have kept them for its own reconnect.
    std::optional<std::pair<QString, QString>> m_keptCredentials;
    QPointer<Hold> m_currentHold;
    QPointer<Remote> m_pendingRemote;
    std::unique_ptr<Remote> m_lastRemote;
    // When the pending remote query was read, in ms since the epoch, and the
    // timer of the empty line that follows its answer.
    qint64 m_remoteQueriedAt = 0;
    QTimer m_remoteWake;
    int m_authenticationFailures = 0;
    // The management connection is open; the program may end before or
    // after it closes, and connect again while it runs.
    bool m_clientConnected = false;
    UpDownEnvironment m_environment;
    DefaultRouteMonitor m_monitor;
    std::unique_ptr<ManagementPeerCheck> m_peerCheck;
    QString m_applicationDirectory;
    LauncherOutput m_launcherOutput { m_process, "openvpn launcher: ", QStringLiteral("OPENVPN"),
        LauncherOutput::EmptyLines::Logged };
};
