#pragma once

#include "messaging/VpnFrontend.h"
#include "model/ServerSiteDetails.h"
#include "settings/UserStatistics.h"
#include "shell/ActiveAttempt.h"

#include <QIcon>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QSharedPointer>
#include <QSystemTrayIcon>
#include <QTimer>

class OsAbstraction;
class QAction;
class QMenu;
class VpnBackend;

// The system-tray frontend: the connection state as icon and tooltip,
// notifications of connection events, a repeated warning while unprotected,
// and a menu to show the window, connect by country and city or to the stored
// default, disconnect, reach support and quit.
class TrayIcon : public QObject, public VpnFrontend {
    Q_OBJECT

public:
    static constexpr int warningIntervalMs = 300000;

    TrayIcon(VpnBackend *backend, OsAbstraction *os, UserStatistics::Map *usageStatistics);
    ~TrayIcon() override;

    // Multi-window mode: "New MainWindow" at the end of the menu.
    void appendNewMainWindowAction();
    void setWarningInterval(int milliseconds);
    // How long Quit waits for the backend to end an attempt.
    void setStopTimeout(int milliseconds) { m_stopTimeoutMs = milliseconds; }

    QMenu *contextMenu() const { return m_contextMenu; }
    QMenu *serverMenu() const { return m_serverMenu; }
    QSystemTrayIcon *systemTrayIcon() const { return m_trayIcon; }
    const QTimer &warningTimer() const { return m_warningTimer; }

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
    void setVisible(bool visible) override;
    bool isVisible() const override;

signals:
    void exitApplication();
    void createNewMainWindow();
    void showMainWindow();
    void toggleMainWindowVisibility();

public slots:
    void displayNotifications(const QString &title, const QString &message,
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information, int msecs = 10000,
        bool repeatNotification = false);
    void notifyUserForCredentials();
    void notifyUserLoginFailed();
    void onDisconnected();
    void setServerSites(const QList<ServerSiteDetails> &sites);
    void onChangeServer(QAction *action);
    void connectToDefault();
    void startVPN(const QString &serverSiteId);
    void onConnecting();
    void onConnected();

protected:
    // The one way out to the desktop's notification area.
    virtual void showMessage(
        const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon, int msecs);

private slots:
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);
    void updateTooltip();
    void onQuitApplication();
    void sendStopVPNToBackend();
    void sendDisconnectedNotification();

private:
    QString applicationName() const;
    // Keeps an error of an attempt that has not connected: its end shows it
    // again in place of the plain notice that would cover it.
    void keepStartFailure(const VpnFrontendErrorMessage &message);
    void setDisplayState(bool connectionRunning, const QIcon &icon);

    VpnBackend *m_backend;
    OsAbstraction *m_os;
    ActiveAttempt m_attempt;
    UserStatistics::Map *m_usageStatistics;
    QSystemTrayIcon *m_trayIcon;
    QMenu *m_contextMenu;
    QMenu *m_serverMenu;
    QAction *m_showHideAction;
    QAction *m_connectAction;
    QAction *m_disconnectAction;
    QAction *m_contactSupportAction;
    QAction *m_quitAction;
    QMultiHash<QString, QSharedPointer<QAction>> m_serverActions;
    QList<QSharedPointer<QMenu>> m_countryMenus;
    QAction *m_newMainWindowAction;
    QString m_stateText;
    QString m_sentText;
    QString m_receivedText;
    QString m_localIp;
    QString m_remoteIp;
    ServerSiteDetails m_currentServerSite;
    QString m_lastNotification;
    // Whether the attempt under way has connected, and why it failed before.
    bool m_attemptConnected = false;
    QString m_startFailureTitle;
    QString m_startFailureText;
    QTimer m_warningTimer;
    QIcon m_disconnectedIcon;
    QIcon m_connectingIcon;
    QIcon m_connectedIcon;
    int m_stopTimeoutMs = ActiveAttempt::defaultStopTimeoutMs;
};
