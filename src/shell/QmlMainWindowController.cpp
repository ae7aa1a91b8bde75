/*
 * Owns the screen models and mediates between them, the backend and the window. Backend messages
 * reach it through the window and are spread over the model helpers; requests from the models
 * become backend calls or settings changes. It keeps the latest connection state as a shared
 * object and gives the connect model the new pointer whenever that state is replaced. Screen
 * switches it decides on go back through the window's changeScreen, which in turn calls
 * setShowScreen here.
 */
#include "shell/QmlMainWindowController.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/QmlAdvertisementPopUpModel.h"
#include "messaging/AdvertisementMessage.h"
#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiConnectModelHelper.h"
#include "qml/QmlGuiLoadingModelHelper.h"
#include "qml/QmlGuiLoginModelHelper.h"
#include "qml/QmlGuiServerListModelHelper.h"
#include "qml/QmlGuiStatusModelHelper.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/GuiSettings.h"
#include "shell/GuiVpnStartup.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindow.h"

#include <QDebug>

// The window is still under construction when it creates this object, so it may serve as parent
// here but its own methods must not be called yet. The connection state starts as a disconnected
// one with null parameters, so the pointer is valid before the first backend message.
QmlMainWindowController::QmlMainWindowController(QmlMainWindow *window,
    OsAbstraction *osAbstraction, UserStatistics::Map *statistics, VpnBackend *backend,
    const QString &whatsMyIpUrl, const QString &changePasswordUrl, const QString &versionText)
    : m_window(window),
      m_mainModel(new QmlMainModel(this, versionText)),
      m_osAbstraction(osAbstraction),
      m_statistics(statistics),
      m_backend(backend),
      m_connectionState(
          new DisconnectedState(QSharedPointer<ConnectionParameters>(new NullConnectionParameters),
              false, QString(), false, ServerSiteDetailsLists(), {})),
      m_loadingModel(new QmlGuiLoadingModel(window)),
      m_statusModel(new QmlGuiStatusModel(whatsMyIpUrl, window)),
      m_loginModel(new QmlGuiLoginModel(changePasswordUrl, window)),
      m_connectModel(new QmlGuiConnectModel(window, nullptr)),
      m_serverListModel(new QmlGuiServerListModel(window)),
      m_firstPageLoginModel(new QmlGuiFirstPageLoginModel(changePasswordUrl, window)),
      m_popUpModel(new QmlAdvertisementPopUpModel(window))
{
    // The helper gets its collaborators first, then empty lists and the initial state, and only
    // then may a startup site be selected.
    const QSharedPointer<QmlGuiConnectModelHelper> connect = m_connectModel->helper();
    connect->setOsAbstraction(m_osAbstraction);
    connect->setBackend(m_backend);
    connect->setServerUsageStatistics(m_statistics);
    // The callback holds a raw window pointer, so the helper must not call it once the window is
    // gone.
    connect->setWarningBox([window](const QString &text) {
        MessageBoxBuilder::exec(window, text, QMessageBox::Ok, 3, QString(), QString(),
            QMessageBox::Ok, 0, QSharedPointer<NullEventMessageCloser>::create());
    });
    connect->updateServerSiteLists(ServerSiteDetailsLists());
    connect->setConnectionState(m_connectionState);
    m_serverListModel->helper()->setServerSiteDetailsLists(ServerSiteDetailsLists());
    // Without a known location the selection waits for updateMyLocation, which makes the same
    // call.
    if (GuiSettings().hasMyLocation())
        selectStartupServerSite();
}

// The models are also children of the window. Deleting a QObject removes it from its parent, so
// the window does not delete them a second time. This relies on the controller going before the
// window's QObject part deletes its children.
QmlMainWindowController::~QmlMainWindowController()
{
    delete m_popUpModel;
    delete m_firstPageLoginModel;
    delete m_serverListModel;
    delete m_connectModel;
    delete m_loginModel;
    delete m_statusModel;
    delete m_loadingModel;
    m_connectionState.reset();
    m_mainModel.reset();
}

// The main model is the only place the number is stored. The window asks for it to tell whether
// the loading screen is already up.
int QmlMainWindowController::currentScreen() const
{
    return m_mainModel->showScreen();
}

void QmlMainWindowController::skipCurrentOperation()
{
    m_backend->skipCurrentOperation();
}

void QmlMainWindowController::abortConnection()
{
    m_backend->abortConnection();
}

// Both login screens end here, and the reply does not say which of them it came from.
void QmlMainWindowController::sendPasswordReply(
    const QString &username, const QString &password, bool savePasswordInSettings)
{
    m_backend->passwordReply(PasswordReplyMessage(username, password, savePasswordInSettings));
}

void QmlMainWindowController::stopVpn()
{
    m_backend->stopVpn();
}

void QmlMainWindowController::dismissFrontendMessage(quint64 id)
{
    m_backend->dismissFrontendMessage(id);
}

void QmlMainWindowController::refreshPublicIp()
{
    m_backend->refreshPublicIp();
}

void QmlMainWindowController::dismissFrontpageLogin()
{
    m_backend->dismissFrontpageLogin();
}

// The message is copied because the state must outlive this call. The helper needs the new
// pointer, as reset would otherwise leave it with the previous state. State and lists are in place
// before the settings are loaded.
void QmlMainWindowController::vpnDisconnectedState(const DisconnectedState &message)
{
    m_connectionState.reset(new DisconnectedState(message));
    const QSharedPointer<QmlGuiConnectModelHelper> connect = m_connectModel->helper();
    connect->setConnectionState(m_connectionState);
    connect->updateServerSiteLists(ServerSiteDetailsLists(globalServerSiteDetailsLists()));
    connect->loadConnectSettings();
}

void QmlMainWindowController::vpnStartupProgress(const VpnStartupProgress &message)
{
    // The initial step also names the server on the status model, so it is known there before the
    // connection stands.
    if (message.isInit())
        m_statusModel->helper()->showConnectingServer(message.parameters());
    m_loadingModel->helper()->vpnStartupProgress(message);
}

void QmlMainWindowController::vpnStartupResult(const VpnStartupResult &message)
{
    // The startup object gets the address of these settings, so they are declared first and
    // destroyed last.
    GuiSettings settings;
    GuiVpnStartup startup(m_backend, &settings, m_osAbstraction);
    // When the result is not handled successfully, the connect settings are loaded again before
    // the connect screen returns; otherwise the screen stays as it is.
    if (!startup.handleStartupResult(m_window, message, QString(), QString(), false)) {
        m_connectModel->helper()->loadConnectSettings();
        m_window->changeScreen(1);
    }
}

void QmlMainWindowController::vpnConnectionState(const ConnectedState &message)
{
    m_connectionState.reset(new ConnectedState(message));
    m_connectModel->helper()->setConnectionState(m_connectionState);
    m_statusModel->helper()->vpnConnectionState(message);
    // The model pointer is unchanged, but the signal makes QML evaluate its bindings on it again
    // after the helper has taken in the message.
    emit m_mainModel->statusModelChanged();
}

// Type 0 is served by the first-page login and any other type by the login screen. With type 0 and
// authRetry 1, the first-page helper is marked as failed, gets the credentials, and screen 6 is
// shown.
void QmlMainWindowController::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    const bool isLoginScreen = message.requestType() != 0;
    const QSharedPointer<QmlGuiLoginModelHelper> helper
        = isLoginScreen ? m_loginModel->helper() : m_firstPageLoginModel->helper();
    helper->setAuthFailed(message.authRetry() != 0);
    helper->setCredentials(message.username(), message.password(), message.remembersPassword());
    if (isLoginScreen)
        showLoginScreen();
    else
        showFirstPageLoginScreen();
    // Comes after the switch, since the field should get the focus on a screen that is already
    // selected.
    helper->setFocusUserName();
}

void QmlMainWindowController::byteCount(const ByteCount &message)
{
    // Passed on whichever screen is up, so the counts are current when the status screen appears.
    m_statusModel->helper()->byteCount(message.bytesReceived(), message.bytesSent());
}

void QmlMainWindowController::onNewConfigDownloaded(const NewConfigDownloadedMessage &message)
{
    m_connectModel->helper()->onNewConfigDownloaded(message);
    m_mainModel->setNextDueDateWarningVisible(message.isNextDueDateForthComing());
}

// The text is set before the bar is switched on, so that it does not appear with an old text. The
// main model may keep the bar hidden because of a setting; the pop-up model gets the message in
// either case.
void QmlMainWindowController::advertisement(const AdvertisementMessage &message)
{
    m_mainModel->setAdvertisementText(message.banner().text());
    m_mainModel->setAdvertisementVisible(true);
    m_popUpModel->advertisement(message);
}

// Feeds both models with the same lists, so that the connect screen and the server list offer the
// same sites.
void QmlMainWindowController::updateServerSiteLists(const ServerSiteDetailsLists &lists)
{
    m_connectModel->helper()->updateServerSiteLists(ServerSiteDetailsLists(lists));
    m_serverListModel->helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(lists));
}

// Takes the global lists and, unlike updateServerSiteLists, selects the current server again once
// the new lists are in place.
void QmlMainWindowController::reloadServerLists()
{
    const ServerSiteDetailsLists lists(globalServerSiteDetailsLists());
    m_connectModel->helper()->updateServerSiteLists(lists);
    m_serverListModel->helper()->setServerSiteDetailsLists(lists);
    m_serverListModel->helper()->selectCurrentServer();
}

void QmlMainWindowController::refreshConnectSettings()
{
    m_connectModel->helper()->refreshConnectSettings();
}

void QmlMainWindowController::loadConnectSettings()
{
    m_connectModel->helper()->loadConnectSettings();
}

void QmlMainWindowController::selectStartupServerSite()
{
    m_connectModel->helper()->selectStartupServerSite();
}

void QmlMainWindowController::updateMyLocation()
{
    m_connectModel->helper()->selectStartupServerSite();
}

// Shows the update bar only for an https address with a host; an http address, or an https one
// without a host, leaves bar and text untouched.
void QmlMainWindowController::onUpdateAvailable(
    const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl)
{
    // The address goes into a link of a rich text: only a web page, escaped.
    if (!downloadUrl.isValid() || downloadUrl.scheme() != QLatin1String("https")
        || downloadUrl.host().isEmpty()) {
        // Logs only the scheme, not the address.
        qWarning()
            << "QmlMainWindowController::onUpdateAvailable - download address refused, scheme:"
            << downloadUrl.scheme();
        return;
    }
    m_mainModel->setUpdateAvailable(true);
    // The placeholders are replaced in the text the main model already holds. Escaping matters
    // because the result is rich text: an ampersand in a query becomes &amp; and cannot break the
    // markup.
    QString text = m_mainModel->updateText();
    text.replace(QStringLiteral("VERSION"), version.toHtmlEscaped());
    text.replace(QStringLiteral("DOWNLOAD_URL"), downloadUrl.toString().toHtmlEscaped());
    text.replace(QStringLiteral("CHANGELOG_URL"), changelogUrl.toString().toHtmlEscaped());
    m_mainModel->setUpdateText(text);
}

void QmlMainWindowController::setWhiteLabelLogo(const QPixmap &logo)
{
    m_mainModel->setCustomLogo(logo);
}

// Brings the side models in line with the screen before the main model announces it. Going from 3
// to 5 stops the timeout warning, closes the loading drawer, leaves the status drawer as it is,
// closes the connect drawer and then sets 5.
void QmlMainWindowController::setShowScreen(int screen)
{
    if (screen != 3)
        m_loadingModel->helper()->stopTimeoutWarning();
    m_loadingModel->setShowLoadingDrawer(screen == 3);
    if (screen != 5)
        m_statusModel->setShowStatusDrawer(false);
    m_connectModel->setShowConnectDrawer(false);
    m_mainModel->setShowScreen(screen);
}

void QmlMainWindowController::showLoginScreen()
{
    m_window->changeScreen(4);
}

// Goes through the window and not straight to setShowScreen, because changeScreen also turns off
// this screen's indicator.
void QmlMainWindowController::showFirstPageLoginScreen()
{
    m_window->changeScreen(6);
}

void QmlMainWindowController::setTimeoutWarning(bool warning)
{
    m_loadingModel->setTimeoutWarning(warning);
}

void QmlMainWindowController::clearMessageList()
{
    m_loadingModel->clearMessageList();
}

// The startup object lives only for this call. The result comes back as a message and is handled
// by a new object in vpnStartupResult, so nothing may be kept in it between the two.
void QmlMainWindowController::startVpn(const QSharedPointer<ConnectionPreferences> &preferences)
{
    GuiSettings settings;
    GuiVpnStartup startup(m_backend, &settings, m_osAbstraction);
    startup.startVpn(preferences, QString(), QString(), false);
}

// The server list is refreshed and the site selected before the screen changes, so the list opens
// with the current sites and the right selection.
void QmlMainWindowController::onSelectServerSite(const ServerSiteDetails &serverSite)
{
    m_serverListModel->helper()->setServerSiteDetailsLists(
        ServerSiteDetailsLists(globalServerSiteDetailsLists()));
    m_serverListModel->helper()->selectServer(serverSite);
    m_window->changeScreen(2);
}

// The filter travels with the site, so that the connect model knows the choice and the filter it
// was made under. The model is set before its screen returns.
void QmlMainWindowController::onServerSiteSelected(
    const ServerSiteDetails &serverSite, const GuiServerFilter &filter)
{
    m_connectModel->helper()->setServerSite(serverSite, filter);
    m_window->changeScreen(1);
}

// No new site was chosen, but favourites may have changed while the list was open. Those changes
// go only to the settings, so the connect model is brought up to date before its screen returns.
void QmlMainWindowController::onServerListDismissed()
{
    m_connectModel->helper()->updateFavorite();
    m_connectModel->helper()->refreshConnectSettings();
    m_window->changeScreen(1);
}

// Writes only to the settings and notifies no model; onServerListDismissed makes the connect model
// catch up.
void QmlMainWindowController::setServerAsFavorite(const QString &serverSiteId)
{
    GuiSettings().addFavorite(serverSiteId);
}

void QmlMainWindowController::unsetServerAsFavorite(const QString &serverSiteId)
{
    GuiSettings().removeFavorite(serverSiteId);
}
