#pragma once

#include "messaging/VpnFrontend.h"
#include "shell/ActiveAttempt.h"
#include "shell/Daemon.h"

#include <QString>

class QWidget;
class VpnBackend;
class VpnFrontendDispatcher;

// Follows whether a connection attempt is active and carries the quit path of
// the last main window: ask while one is active, stop it, wait for its end,
// unregister every frontend and leave the event loop.
class DaemonFrontendCloser : public VpnFrontend, public Daemon {
public:
    DaemonFrontendCloser(VpnBackend *backend, VpnFrontendDispatcher *dispatcher,
        const QString &stillActiveText, const QString &question);

    // parent: the window being closed, never null.
    void onAskAndExitApplication(QWidget *parent);
    // How long the quit path waits for the backend to end an attempt.
    void setStopTimeout(int milliseconds) { m_stopTimeoutMs = milliseconds; }

    void vpnDisconnectedState(const DisconnectedState &message) override;
    void vpnStartupProgress(const VpnStartupProgress &message) override;
    void vpnStartupResult(const VpnStartupResult &message) override;
    void vpnConnectionState(const ConnectedState &message) override;
    void error(const VpnFrontendErrorMessage &message) override;
    void fatalError(const VpnFrontendErrorMessage &message) override;
    void vpnTerminated(const VpnTerminationReport &message) override;
    void dismissFrontendMessage(quint64 messageId) override;
    void vpnPasswordRequest(const PasswordRequestMessage &message) override;
    void byteCount(const ByteCount &message) override;
    void newConfigDownloaded(const NewConfigDownloadedMessage &message) override;
    void advertisement(const AdvertisementMessage &message) override;

private:
    void quit(QWidget *parent);

    VpnBackend *m_backend;
    VpnFrontendDispatcher *m_dispatcher;
    QString m_stillActiveText;
    QString m_question;
    ActiveAttempt m_attempt;
    int m_stopTimeoutMs = ActiveAttempt::defaultStopTimeoutMs;
};
