#pragma once

#include "gui/RefusingNetworkAccessManagerFactory.h"
#include "messaging/MainWindowFrontend.h"
#include "messaging/VpnFrontend.h"
#include "settings/UserStatistics.h"
#include "shell/EventMessageCloserImpl.h"
#include "shell/QmlQuickView.h"

#include <QMainWindow>
#include <QSharedPointer>
#include <QString>

class GeoLocation;
class KelvoranAPIClient;
class LifeCycleClient;
class OsAbstraction;
class QmlMainWindowController;
class VpnBackend;

// The GUI's main window as a frontend: it takes every backend event, hands it
// to its controller and switches the screen. The QMainWindow part is never
// shown; it parents the screen models and carries title and icon. What the
// user sees is the view. The window never closes or hides itself: it asks
// the run mode through detachMe and detachMeToTray.
class QmlMainWindow : public QMainWindow,
                      public VpnFrontend,
                      public EventMessageCloserImpl,
                      public MainWindowFrontend {
    Q_OBJECT

public:
    // versionText: the build's version text unless a test hands in its own.
    QmlMainWindow(OsAbstraction *osAbstraction, UserStatistics::Map *statistics,
        VpnBackend *backend, KelvoranAPIClient *apiClient, LifeCycleClient *lifeCycleClient,
        const QString &whatsMyIpUrl, const QString &changePasswordUrl,
        const QString &versionText = QString());
    ~QmlMainWindow() override;

    QSharedPointer<QmlMainWindowController> controller() const { return m_controller; }
    QmlQuickView &view() { return m_view; }

    // 1 connect, 2 server list, 3 loading, 4 login, 5 status, 6 first-page
    // login; any other number shows the connect screen.
    void changeScreen(int screen);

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

signals:
    void detachMe(QmlMainWindow *window);
    void detachMeToTray(QmlMainWindow *window);
    void attachTrayIcon();
    void detachTrayIcon();
    void closeWindowAndCreateNew(QmlMainWindow *window);

public slots:
    void show();
    void displayWhiteLabelLogo();
    void onUpdateAvailable(
        const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl);
    bool closeEventQml();
    void windowStateChanged(Qt::WindowState state);
    void updateMyLocation(const GeoLocation &geoLocation);
    void emitCloseWindowAndCreateNew();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void connectModelRequests();
    void openErrorBox(const VpnFrontendErrorMessage &message, const QString &title);

    KelvoranAPIClient *m_apiClient;
    LifeCycleClient *m_lifeCycleClient;
    QSharedPointer<QmlMainWindowController> m_controller;
    RefusingNetworkAccessManagerFactory m_networkFactory;
    QmlQuickView m_view;
};
