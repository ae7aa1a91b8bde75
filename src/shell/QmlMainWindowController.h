/*
 * Declares the object that stands between one window's screens and the VPN backend. User requests,
 * such as starting or stopping a connection, enter through one group of methods, backend events
 * enter through another, and a third group switches screens and refreshes what they show. All of
 * them belong to one object holding one set of models, which the accessors hand out so that
 * callers reach the same instances. The class is not a QObject, so it has no signals or slots of
 * its own and is driven by plain calls.
 */
#pragma once

#include "settings/UserStatistics.h"

#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

// Forward declarations are enough because the header uses these types only through pointers,
// references and QSharedPointer. UserStatistics needs its include: the nested Map type cannot be
// named from a forward declaration.
class AdvertisementMessage;
class ByteCount;
class ConnectedState;
class ConnectionPreferences;
class DisconnectedState;
class GuiServerFilter;
class NewConfigDownloadedMessage;
class OsAbstraction;
class PasswordRequestMessage;
class QmlAdvertisementPopUpModel;
class QmlGuiConnectModel;
class QmlGuiFirstPageLoginModel;
class QmlGuiLoadingModel;
class QmlGuiLoginModel;
class QmlGuiServerListModel;
class QmlGuiStatusModel;
class QmlMainModel;
class QmlMainWindow;
class ServerSiteDetails;
class ServerSiteDetailsLists;
class VpnBackend;
class VpnConnectionState;
class VpnStartupProgress;
class VpnStartupResult;

// The glue of one main window: owns the main model, the six screen models and
// the pop-up, turns the models' requests into backend calls and hands the
// backend's events to the screens. The window connects the model signals.
class QmlMainWindowController {
public:
    // versionText: the build's version text, for the main model.
    QmlMainWindowController(QmlMainWindow *window, OsAbstraction *osAbstraction,
        UserStatistics::Map *statistics, VpnBackend *backend, const QString &whatsMyIpUrl,
        const QString &changePasswordUrl, const QString &versionText);
    virtual ~QmlMainWindowController();
    // A copy would hold the same raw model pointers as the original, giving two controllers a
    // claim to models that one of them owns.
    QmlMainWindowController(const QmlMainWindowController &) = delete;
    QmlMainWindowController &operator=(const QmlMainWindowController &) = delete;

    // The main model and the connection state are returned as shared pointers, so a caller that
    // keeps one also keeps the object alive. The screen models and the pop-up model below come as
    // plain pointers, which must not be used after the model is gone.
    QSharedPointer<QmlMainModel> mainModel() const { return m_mainModel; }
    QSharedPointer<VpnConnectionState> connectionState() const { return m_connectionState; }
    QmlGuiLoadingModel *loadingModel() const { return m_loadingModel; }
    QmlGuiStatusModel *statusModel() const { return m_statusModel; }
    QmlGuiLoginModel *loginModel() const { return m_loginModel; }
    QmlGuiFirstPageLoginModel *firstPageLoginModel() const { return m_firstPageLoginModel; }
    QmlGuiConnectModel *connectModel() const { return m_connectModel; }
    QmlGuiServerListModel *serverListModel() const { return m_serverListModel; }
    QmlAdvertisementPopUpModel *advertisementPopUpModel() const { return m_popUpModel; }
    int currentScreen() const;

    void skipCurrentOperation();
    void abortConnection();
    void sendPasswordReply(
        const QString &username, const QString &password, bool savePasswordInSettings);
    void stopVpn();
    void dismissFrontendMessage(quint64 id);
    void refreshPublicIp();
    void dismissFrontpageLogin();

    void vpnDisconnectedState(const DisconnectedState &message);
    void vpnStartupProgress(const VpnStartupProgress &message);
    void vpnStartupResult(const VpnStartupResult &message);
    void vpnConnectionState(const ConnectedState &message);
    void vpnPasswordRequest(const PasswordRequestMessage &message);
    void byteCount(const ByteCount &message);
    void onNewConfigDownloaded(const NewConfigDownloadedMessage &message);
    void advertisement(const AdvertisementMessage &message);
    void updateServerSiteLists(const ServerSiteDetailsLists &lists);
    void reloadServerLists();
    void refreshConnectSettings();
    void loadConnectSettings();
    void selectStartupServerSite();
    void updateMyLocation();
    void onUpdateAvailable(
        const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl);
    void setWhiteLabelLogo(const QPixmap &logo);

    // Also opens or closes the loading, status and connect drawers.
    void setShowScreen(int screen);
    void showLoginScreen();
    void showFirstPageLoginScreen();
    void setTimeoutWarning(bool warning);
    void clearMessageList();

    void startVpn(const QSharedPointer<ConnectionPreferences> &preferences);
    void onSelectServerSite(const ServerSiteDetails &serverSite);
    void onServerSiteSelected(const ServerSiteDetails &serverSite, const GuiServerFilter &filter);
    void onServerListDismissed();
    void setServerAsFavorite(const QString &serverSiteId);
    void unsetServerAsFavorite(const QString &serverSiteId);

private:
    // Members are initialised in this order, whatever order an initialiser list uses, and
    // destroyed in reverse. A member whose setup reads another must stand below it.
    QmlMainWindow *m_window;
    QSharedPointer<QmlMainModel> m_mainModel;
    OsAbstraction *m_osAbstraction;
    // A pointer, not a copy: a change made through it is seen by everyone who holds the same map.
    UserStatistics::Map *m_statistics;
    VpnBackend *m_backend;
    QSharedPointer<VpnConnectionState> m_connectionState;
    QmlGuiLoadingModel *m_loadingModel;
    QmlGuiStatusModel *m_statusModel;
    QmlGuiLoginModel *m_loginModel;
    QmlGuiConnectModel *m_connectModel;
    QmlGuiServerListModel *m_serverListModel;
    QmlGuiFirstPageLoginModel *m_firstPageLoginModel;
    QmlAdvertisementPopUpModel *m_popUpModel;
};
