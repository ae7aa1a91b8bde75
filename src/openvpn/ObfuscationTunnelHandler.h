#pragma once

#include "events/NullHandler.h"
#include "openvpn/TunnelChildProcess.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class ConnectionParameters;
class HoldLock;
class IpPoolList;
class OsAbstraction;
class RemoteLock;
class VpnFrontend;
class VpnInterface;
class VpnStateTracker;

// What the handlers that wrap OpenVPN in a child program (stunnel, the
// WebSocket tunnel, ss-local) share: a free local port drawn once, the child
// started with the user's ids and read line by line on both channels, a
// lock that holds OpenVPN back until the child reports readiness (or a
// time-out), the host route to the real server, and state reports that name
// the real server instead of the local end.
class ObfuscationTunnelHandler : public QObject, public NullHandler {
    Q_OBJECT

public:
    static constexpr int lowestLocalPort = 10000;
    static constexpr int highestLocalPort = 20000;
    // How long the child may take to start, and then to report readiness.
    static constexpr int startTimeout = 30000;
    static constexpr int defaultReadinessTimeout = 30000;

    ~ObfuscationTunnelHandler() override;

    // Where the child listens on 127.0.0.1, for the whole connection attempt.
    int localPort() const { return m_localPort; }
    // The server the child connects to; null until chosen.
    QHostAddress serverAddress() const { return m_server; }
    bool isChildRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Tests shorten it.
    void setReadinessTimeout(int milliseconds);

    void onState(OpenVpnState &state) override;

public slots:
    void processStandardOutput();
    void processStandardError();
    // Complete lines of one channel, each ended by a newline.
    void processBuffer(QByteArray buffer);

protected:
    // The texts that tell the three handlers apart in logs and messages.
    struct Names {
        QString tunnel; // "STunnel": log prefixes "STunnel stdout: " ...
        QString routeLog; // "Stunnel: ", before "Protecting route to"
        QString errorTitle; // the message of a failed start
        QString lockName; // "RemoteLock" or "HoldLock"
    };

    ObfuscationTunnelHandler(Names names, OsAbstraction &os, QSharedPointer<VpnInterface> interface,
        QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
        VpnStateTracker &tracker, const QString &applicationDirectory);

    // One line of the child's output without its line end.
    virtual void processLine(const QByteArray &line) = 0;
    // The child ended.
    virtual void onProgramFinished();

    // The stunnel and WebSocket-tunnel answer to a remote request: start the
    // child when none runs, else move the host route; the remote becomes
    // 127.0.0.1 and the local port either way.
    void answerRemote(Remote &remote, int tunnelPort, const QString &resolveError,
        const std::function<void()> &start);

    // Logs the start, starts the child and arms the readiness time-out;
    // false when it did not start in time, or was ended since no record of
    // it could be kept.
    bool startChild(const QString &program, const QStringList &arguments);
    void killChild();
    // Readiness seen: the lock is released and the time-out disarmed.
    void childReady();
    // The child runs and has not reported readiness yet, nor timed out.
    bool isAwaitingReadiness() const { return m_readinessTimer.isActive(); }

    void takeLock(Remote &remote);
    void takeLock(Hold &hold);
    void releaseLock();
    void abortLock();
    // The lock taken last still exists.
    bool hasLock() const;
    // A non-fatal error for the user, then the lock aborted.
    void fail(const QString &message, const QString &informativeText);

    void protectServerRoute();
    // Moves the host route to the current default gateway.
    void reprotectServerRoute();
    void releaseServerRoute();

    QString applicationDirectory() const { return m_applicationDirectory; }

    const Names m_names;
    OsAbstraction &m_os;
    QSharedPointer<VpnInterface> m_interface;
    QSharedPointer<ConnectionParameters> m_parameters;
    IpPoolList &m_pools;
    TunnelChildProcess m_process;
    QHostAddress m_server;
    const int m_localPort;
    VpnFrontend &m_frontend;
    VpnStateTracker &m_tracker;

private:
    void readChannel(QProcess::ProcessChannel channel, QByteArray &pending, const char *label);
    void onReadinessTimeout();

    QString m_applicationDirectory;
    QPointer<RemoteLock> m_remoteLock;
    QPointer<HoldLock> m_holdLock;
    QHostAddress m_protectedServer;
    QByteArray m_pendingOutput;
    QByteArray m_pendingError;
    QTimer m_readinessTimer;
};
