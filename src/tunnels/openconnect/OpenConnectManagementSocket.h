#pragma once

#include "events/AbstractManagementSocket.h"
#include "events/UpDownEnvironment.h"
#include "os/DefaultRouteMonitor.h"
#include "os/DefaultRouteMonitorListener.h"
#include "os/LauncherOutput.h"
#include "os/ManagementPeerCheck.h"
#include "tunnels/openconnect/OpenConnectFailure.h"
#include "tunnels/openconnect/OpenConnectTiming.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSharedPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

class ConnectionParameters;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class Remote;
class VpnFrontend;
class VpnInterface;

// The OpenConnect tunnel driver: starts the launcher next to the executable
// once the handlers released the remote, and serves its two loopback
// channels. The command channel carries the program's reports, its questions
// for credentials and certificate trust, and its script runs; the status
// channel takes the traffic-count requests. Every report becomes a lifecycle
// event. Only the started program is accepted on either channel, since it is
// handed the credentials; each listener closes once its channel is accepted.
// A server that does not answer within the timing's wait ends the attempt.
class OpenConnectManagementSocket : public AbstractManagementSocket,
                                    public DefaultRouteMonitorListener {
    Q_OBJECT

public:
    // The signed bundle's list of trusted server certificates, one value of
    // the program's "--servercert" report per line.
    static constexpr char trustedCertificatesFile[] = "trusted-openconnect-certs.txt";

    // peerCheck: null for the real check; applicationDirectory: empty for the
    // directory of the running program.
    OpenConnectManagementSocket(OsAbstraction *os, QSharedPointer<VpnInterface> vpnInterface,
        VpnFrontend *frontend, QSharedPointer<ConnectionParameters> parameters,
        QSharedPointer<OpenVpnLifeCycleHandler> handlers,
        std::unique_ptr<ManagementPeerCheck> peerCheck = nullptr,
        const QString &applicationDirectory = QString(),
        OpenConnectTiming timing = OpenConnectTiming());
    ~OpenConnectManagementSocket() override;

    void startVPN() override;
    bool isRunning() const override;
    // 0 when the listener could not listen or has closed.
    quint16 commandPort() const;
    quint16 statusPort() const;

    void onDefaultRouteRestored() override;
    void onDefaultRouteLost() override;
    void onDefaultRouteChanged() override;

public slots:
    // The user's stop: whatever the program reports on its way out, the run
    // ends without a fatal error.
    void sendSigTerm() override;
    void sendUsernamePassword(const QString &username, const QString &password) override;
    void sendUsernameOrPasswordToManagementSocket();

private slots:
    void connectionAccepted_cmd_fd();
    void connectionAccepted_cmd_fd_write();
    void connectionClosed_cmd_fd();
    void connectionClosed_cmd_fd_write();
    void readSocket_cmd_fd_write();
    void readSocket_cmd_fd();
    void processError(QProcess::ProcessError error);
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void readStdErr();
    void readStdOut();
    void statusRequest();
    void remoteLockRelease_onStart();
    void remoteLockRelease_onReconnect();
    void remoteLockAbort();
    void serverSilent();

private:
    void listen(QTcpServer &server);
    // The next connection the program made, or null; every other one is
    // closed unread.
    QTcpSocket *acceptProgram(QTcpServer &server, const QPointer<QTcpSocket> &current);
    void offerRemote(Remote *remote, const char *releaseSlot);
    void parseCommandLine(const QByteArray &line);
    void parseProgress(const QString &text);
    void credentialStep();
    void certificateStep();
    void scriptStep();
    void loginFailed();
    void controlChannelCipher(const QString &text);
    void dtlsCipher(const QString &text);
    void byteCount(const QString &text);
    void sendCommand(const QString &text);
    void sendStatusCommand(const QString &text);
    void write(QTcpSocket *socket, const QString &text, const char *missing);
    // Ends the program for the driver's own reasons (a refused login,
    // certificate or script run, an aborted remote, a silent server).
    void stopProgram();
    void checkTermination();
    // The run's one termination report.
    void endRun();
    // The run's one failed start; the reason goes to the OS layer's error
    // message unless it was told already.
    void failToStart(const QString &reason);
    void killProcess(bool orderly);
    // CONNECTED once the program has its address and the run of the script
    // that brings the tunnel up was answered, whichever comes last.
    void reportConnectedWhenUp();

    OsAbstraction *m_os;
    QSharedPointer<VpnInterface> m_vpnInterface;
    VpnFrontend *m_frontend;
    QSharedPointer<ConnectionParameters> m_parameters;
    QTcpServer m_commandServer;
    QPointer<QTcpSocket> m_commandSocket;
    QTcpServer m_statusServer;
    QPointer<QTcpSocket> m_statusSocket;
    QProcess m_process;
    QByteArray m_commandBuffer;
    QByteArray m_statusBuffer;
    QSharedPointer<OpenVpnLifeCycleHandler> m_handlers;
    int m_credentialPrompts = 0;
    bool m_commandChannelConnected = false;
    UpDownEnvironment m_environment;
    QString m_storedUsername;
    QString m_storedPassword;
    bool m_usernameRequested = false;
    bool m_passwordRequested = false;
    QString m_serverCertificate;
    QString m_remoteIp = QStringLiteral("n/a");
    QString m_localIp = QStringLiteral("n/a");
    QTimer m_statusTimer;
    // Runs from the program's start until the server shows its certificate.
    QTimer m_answerTimer;
    QPointer<Remote> m_pendingRemote;
    std::unique_ptr<Remote> m_lastRemote;
    OpenConnectFailure m_failure;
    // A report that the program has its address ("Connected as", or "CSTP
    // connected" with the address known) awaits the tunnel; the tunnel is up
    // from a connect or reconnect run answered OK until the next run that
    // takes it down or the CONNECTED report.
    bool m_addressReported = false;
    bool m_tunnelUp = false;
    DefaultRouteMonitor m_routeMonitor;
    std::unique_ptr<ManagementPeerCheck> m_peerCheck;
    QString m_applicationDirectory;
    // What this run has seen: the address the program was started for, a
    // command channel accepted, the launcher's refusal, and an end already
    // reported, so that a run reports one failed start or one termination.
    QHostAddress m_startedGateway;
    bool m_managed = false;
    // A connect run may have changed the machine and no disconnect run has
    // undone it yet.
    bool m_scriptConfigured = false;
    // A stop came before the program was started; the user asked for a stop.
    bool m_stopRequested = false;
    bool m_userStopped = false;
    bool m_ended = false;
    LauncherOutput m_launcherOutput { m_process,
        "openconnect launcher: ", QStringLiteral("OPENCONNECT"),
        LauncherOutput::EmptyLines::Skipped };
};
