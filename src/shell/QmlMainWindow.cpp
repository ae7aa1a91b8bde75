/*
 * Joins the backend, the QML view and the controller. Backend events arrive as method calls, which
 * usually pick the screen through changeScreen and then pass the message to the controller that
 * fills the models. User actions travel the other way: the models emit signals, and
 * connectModelRequests routes them to controller methods. Closing and minimizing end in signals
 * that carry this window, so that the receiver decides what becomes of it. The constructor depends
 * on order: the context object and the network factory must be in place before the document loads.
 */
#include "shell/QmlMainWindow.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/isWhiteLabelLogoSizeValid.h"
#include "gui/showLogDialog.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnConnectionState.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnTerminationReport.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiFirstPageLoginModel.h"
#include "qml/QmlGuiLoadingModel.h"
#include "qml/QmlGuiLoginModel.h"
#include "qml/QmlGuiServerListModel.h"
#include "qml/QmlGuiStatusModel.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindowController.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/ProgramVersion.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

// Only a null versionText selects the program's own version; an empty but non-null string is kept
// as given. The controller receives this window while it is still being built, so its constructor
// must not call back into methods that need m_controller or the view.
QmlMainWindow::QmlMainWindow(OsAbstraction *osAbstraction, UserStatistics::Map *statistics,
    VpnBackend *backend, KelvoranAPIClient *apiClient, LifeCycleClient *lifeCycleClient,
    const QString &whatsMyIpUrl, const QString &changePasswordUrl, const QString &versionText)
    : QMainWindow(nullptr),
      m_apiClient(apiClient),
      m_lifeCycleClient(lifeCycleClient),
      m_controller(
          new QmlMainWindowController(this, osAbstraction, statistics, backend, whatsMyIpUrl,
              changePasswordUrl, versionText.isNull() ? ProgramVersion::text() : versionText))
{
    m_view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Must be set before the engine loads a document. The engine does not take ownership, so the
    // factory is declared before the view in the class and outlives it.
    m_view.engine()->setNetworkAccessManagerFactory(&m_networkFactory);
    // Set before the source so that bindings on qmlMainModel resolve at the first load. A context
    // property does not own its object; the controller keeps the model alive.
    m_view.rootContext()->setContextProperty(
        QStringLiteral("qmlMainModel"), m_controller->mainModel().data());
    m_view.setSource(QUrl(QStringLiteral("qrc:qml/main.qml")));
    const GuiSettings settings;
    // Theme 2 gets a lower minimum height, 508 instead of 578; the width is 367 in both cases. The
    // resize that follows raises only the side that is too small: a view of 300 by 600 under theme
    // 2 becomes 367 by 600.
    m_view.setMinimumSize(settings.showTheme() == 2 ? QSize(367, 508) : QSize(367, 578));
    // Without a window manager to apply it, a classic window would start
    // below its own minimum.
    m_view.resize(m_view.size().expandedTo(m_view.minimumSize()));

    // Fills the connect model before its screen is selected.
    m_controller->loadConnectSettings();
    changeScreen(1);
    displayWhiteLabelLogo();
    // A run mode built without web clients (some tests) checks nothing.
    if (m_apiClient)
        connect(m_apiClient, &KelvoranAPIClient::logoImageRefreshed, this,
            &QmlMainWindow::displayWhiteLabelLogo);
    if (m_lifeCycleClient)
        connect(m_lifeCycleClient, &LifeCycleClient::updateAvailable, this,
            &QmlMainWindow::onUpdateAvailable);
    QmlGuiConnectModel *connectModel = m_controller->connectModel();
    // Signal to signal: the tray requests are passed on unchanged to whoever listens to the
    // window.
    connect(
        connectModel, &QmlGuiConnectModel::attachTrayIcon, this, &QmlMainWindow::attachTrayIcon);
    connect(
        connectModel, &QmlGuiConnectModel::detachTrayIcon, this, &QmlMainWindow::detachTrayIcon);
    // The request comes from inside a QML click handler of this window: its
    // engine must return before another engine is built and this one goes.
    // Queued on the window, the request goes with it.
    connect(connectModel, &QmlGuiConnectModel::closeWindowAndCreateNew, this,
        &QmlMainWindow::emitCloseWindowAndCreateNew, Qt::QueuedConnection);
    // Comes after the controller has built the models, since it connects to all the screen models
    // at once.
    connectModelRequests();
    // QQuickCloseEvent is not public: connected by signature.
    connect(&m_view, SIGNAL(closing(QQuickCloseEvent *)), this, SLOT(closeEventQml()));
    connect(&m_view, &QWindow::windowStateChanged, this, &QmlMainWindow::windowStateChanged);

    // Started only after updateAvailable is connected, so that an answer cannot arrive unheard.
    if (m_lifeCycleClient)
        m_lifeCycleClient->checkVersion();
    const QIcon icon(QPixmap(QStringLiteral(":images/kelvoran.png")));
    setWindowTitle(QCoreApplication::applicationName());
    setWindowIcon(icon);
    m_view.setTitle(QCoreApplication::applicationName());
    m_view.setIcon(icon);
    // Comes after the minimum and starting size, so that those steps do not overwrite a restored
    // geometry.
    if (settings.rememberWindowGeometry())
        settings.restoreQmlWindowGeometry(m_view);
}

// The view goes first (its engine still points at the main model), then the
// controller with the models.
QmlMainWindow::~QmlMainWindow() = default;

// Routes what the user does in the screen models to the controller. The window is the context
// object of these connections, so they end with it at the latest.
void QmlMainWindow::connectModelRequests()
{
    // The lambdas capture this raw pointer; a captured shared pointer would let the connections
    // prolong the controller's life. The senders are models that the controller deletes itself.
    QmlMainWindowController *c = m_controller.data();
    QmlGuiStatusModel *status = c->statusModel();
    QmlGuiLoadingModel *loading = c->loadingModel();
    QmlGuiLoginModel *login = c->loginModel();
    QmlGuiFirstPageLoginModel *firstPage = c->firstPageLoginModel();
    // This local name hides QObject::connect, which is why the calls below are written with the
    // class name.
    QmlGuiConnectModel *connect = c->connectModel();
    QmlGuiServerListModel *serverList = c->serverListModel();
    QObject::connect(status, &QmlGuiStatusModel::stopOpenVpn, this, [c] { c->stopVpn(); });
    QObject::connect(
        status, &QmlGuiStatusModel::refreshPublicIp, this, [c] { c->refreshPublicIp(); });
    QObject::connect(
        loading, &QmlGuiLoadingModel::abortConnection, this, [c] { c->abortConnection(); });
    QObject::connect(loading, &QmlGuiLoadingModel::skipCurrentOperation, this,
        [c] { c->skipCurrentOperation(); });
    QObject::connect(login, &QmlGuiLoginModel::login, this,
        [c](const QString &username, const QString &password, bool save) {
            c->sendPasswordReply(username, password, save);
        });
    // Giving up means something different on each screen: the login screen stops the VPN, the
    // loading screen aborts the connection attempt and the first-page login only dismisses itself
    // at the backend.
    QObject::connect(login, &QmlGuiLoginModel::abort, this, [c] { c->stopVpn(); });
    QObject::connect(firstPage, &QmlGuiFirstPageLoginModel::login, this,
        [c](const QString &username, const QString &password, bool save) {
            c->sendPasswordReply(username, password, save);
        });
    QObject::connect(
        firstPage, &QmlGuiFirstPageLoginModel::cancel, this, [c] { c->dismissFrontpageLogin(); });
    QObject::connect(connect, &QmlGuiConnectModel::startVpn, this,
        [c](const QSharedPointer<ConnectionPreferences> &preferences) {
            c->startVpn(preferences);
        });
    QObject::connect(connect, &QmlGuiConnectModel::selectServerSite, this,
        [c](const ServerSiteDetails &site) { c->onSelectServerSite(site); });
    QObject::connect(serverList, &QmlGuiServerListModel::serverSiteSelected, this,
        [c](const ServerSiteDetails &site, const GuiServerFilter &filter) {
            c->onServerSiteSelected(site, filter);
        });
    QObject::connect(
        serverList, &QmlGuiServerListModel::dismissed, this, [c] { c->onServerListDismissed(); });
}

// The one entry for switching screens. It does the preparation that belongs to a screen and leaves
// drawers and the model's number to the controller's setShowScreen, so calling that directly would
// skip the preparation.
void QmlMainWindow::changeScreen(int screen)
{
    switch (screen) {
    case 2:
    case 4:
    case 5:
        m_controller->setShowScreen(screen);
        return;
    case 3:
        // A further first step of the same attempt keeps the list it shows.
        if (m_controller->currentScreen() == 3)
            return;
        // Reached only when coming from another screen. The leftovers of an earlier attempt are
        // removed before the loading screen becomes visible.
        m_controller->setTimeoutWarning(false);
        m_controller->clearMessageList();
        m_controller->setShowScreen(3);
        return;
    case 6:
        // The first-page login comes up with its indicator off, also when it is shown again after
        // a failed attempt.
        m_controller->firstPageLoginModel()->setShowIndicator(false);
        m_controller->setShowScreen(6);
        return;
    default:
        m_controller->setShowScreen(1);
    }
}

// Runs once during construction and again whenever the API client reports a refreshed logo.
void QmlMainWindow::displayWhiteLabelLogo()
{
    // A logo shown earlier stays when the file is gone.
    const QFileInfo file = whiteLabelLogoFile();
    if (!file.exists())
        return;
    // Decoded from the file as it is now: a pixmap loaded by name comes from
    // Qt's cache while the name, size and modification second are those of
    // the file read before, which a refreshed logo may share.
    const QPixmap logo = QPixmap::fromImage(QImage(file.absoluteFilePath()));
    // A file that cannot be decoded gives a null pixmap and goes through the same size check. A
    // refused logo leaves the current one on display.
    if (!isWhiteLabelLogoSizeValid(logo))
        return;
    m_controller->setWhiteLabelLogo(logo);
}

void QmlMainWindow::onUpdateAvailable(
    const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl)
{
    m_controller->onUpdateAvailable(version, downloadUrl, changelogUrl);
}

// Runs from the event loop because its connection is queued, so no QML handler of this window is
// on the stack when the receiver replaces the window.
void QmlMainWindow::emitCloseWindowAndCreateNew()
{
    emit closeWindowAndCreateNew(this);
}

// The lists from the message go to the connect and server list models first. The controller then
// stores the state, gives the connect model the global lists and loads its settings.
void QmlMainWindow::vpnDisconnectedState(const DisconnectedState &message)
{
    changeScreen(1);
    m_controller->updateServerSiteLists(message.allServersDetails());
    m_controller->vpnDisconnectedState(message);
}

// An initial step brings up the loading screen and may send the window to the tray; other steps
// only pass through to the controller.
void QmlMainWindow::vpnStartupProgress(const VpnStartupProgress &message)
{
    qDebug() << "QmlMainWindow::vpnStartupProgress - " << message.progressMessage();
    if (message.isInit()) {
        changeScreen(3);
        m_controller->setTimeoutWarning(false);
        m_controller->clearMessageList();
        // This is the state from before the attempt, as the controller replaces it only on a
        // connected or disconnected message. The window goes to the tray only if that state
        // remembers the credentials; otherwise it stays, and a password request would be shown in
        // it.
        const QSharedPointer<VpnConnectionState> state = m_controller->connectionState();
        if (GuiSettings().shouldMinimizeOnConnect() && state && state->rememberCredentials())
            emit detachMeToTray(this);
    }
    // Passed on after the clearing above, so that the clearing cannot remove what this message
    // adds.
    m_controller->vpnStartupProgress(message);
}

void QmlMainWindow::vpnStartupResult(const VpnStartupResult &message)
{
    m_controller->vpnStartupResult(message);
}

// The status screen is selected first; the controller then fills it and tells QML to read the
// status model again.
void QmlMainWindow::vpnConnectionState(const ConnectedState &message)
{
    changeScreen(5);
    m_controller->vpnConnectionState(message);
}

void QmlMainWindow::error(const VpnFrontendErrorMessage &message)
{
    qDebug() << "MainWindow::error - " << message.message() << " , " << message.informativeText();
    openErrorBox(message, tr("Kelvoran Error"));
}

void QmlMainWindow::fatalError(const VpnFrontendErrorMessage &message)
{
    qDebug() << "MainWindow::fatalError - " << message.message() << " , "
             << message.informativeText();
    openErrorBox(message, tr("Kelvoran VPN Fatal Error"));
}

// Shared by error and fatalError, which differ only in title and log text.
void QmlMainWindow::openErrorBox(const VpnFrontendErrorMessage &message, const QString &title)
{
    // Both sides are dereferenced so that the options are compared by value, not by address. The
    // temporary Settings object lives until the end of this statement.
    const bool showLog = *Settings().logHandlerOption() == *LogHandlerOption::file();
    // A box is deleted later than the window that held it, and may still
    // report its end when there is no window left to tell the backend.
    const QPointer<QmlMainWindow> window(this);
    // The QPointer turns null when the window is destroyed, and the dismissal is then dropped. The
    // log dialog has no parent, so it can still open in that case.
    const auto finished = [window](quint64 messageId, bool logAsked) {
        if (window)
            window->m_controller->dismissFrontendMessage(messageId);
        if (logAsked)
            showLogDialog(nullptr);
    };
    // The builder only registers the box here; the window is not handed over.
    const MessageBoxBuilder::Closer closer(
        static_cast<EventMessageCloser *>(this), [](EventMessageCloser *) {});
    // The message id ties the box to the backend's message: the handler returns it when the box
    // ends, and dismissFrontendMessage closes a box by it.
    MessageBoxBuilder::openErrorBox(nullptr, message.message(), message.informativeText(), title,
        showLog, message.id(), finished, closer);
}

// Only returns to the connect screen. The flags are logged and not evaluated, and the controller
// keeps its connection state until the next state message.
void QmlMainWindow::vpnTerminated(const VpnTerminationReport &message)
{
    qDebug() << "MainWindow::vpnTerminated"
             << " - failed to start flag: " << message.isFailedToStart()
             << " - password request flag: " << message.isPasswordRequest();
    changeScreen(1);
}

// The backend's direction: it withdraws a message and the box closes. The controller's method of
// the same name goes the other way and tells the backend that the user ended a box.
void QmlMainWindow::dismissFrontendMessage(quint64 messageId)
{
    qDebug() << "MainWindow::dismissFrontendMessage - id " << messageId;
    closeMessageBox(messageId);
}

// No screen is chosen here, because the request type decides between two login screens and the
// controller evaluates it.
void QmlMainWindow::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    qDebug() << "QmlMainWindow::vpnPasswordRequest - authRetry " << message.authRetry();
    m_controller->vpnPasswordRequest(message);
}

void QmlMainWindow::byteCount(const ByteCount &message)
{
    m_controller->byteCount(message);
}

// The message does not supply the lists; they are copied from the global ones. New lists go in
// before the connect settings are refreshed, then the current server is selected again, and the
// message itself comes last.
void QmlMainWindow::newConfigDownloaded(const NewConfigDownloadedMessage &message)
{
    m_controller->updateServerSiteLists(ServerSiteDetailsLists(globalServerSiteDetailsLists()));
    m_controller->refreshConnectSettings();
    m_controller->reloadServerLists();
    m_controller->onNewConfigDownloaded(message);
}

void QmlMainWindow::advertisement(const AdvertisementMessage &message)
{
    m_controller->advertisement(message);
}

// Shows the view instead of the widget. QWidget::show is not virtual, so a call through a QWidget
// pointer would bring up the empty main window.
void QmlMainWindow::show()
{
    m_view.show();
}

// Handles closing of the view. The geometry is saved before detachMe, because the receiver may
// dispose of the window.
bool QmlMainWindow::closeEventQml()
{
    GuiSettings settings;
    if (settings.rememberWindowGeometry())
        settings.saveQmlWindowGeometry(m_view);
    emit detachMe(this);
    return true;
}

void QmlMainWindow::windowStateChanged(Qt::WindowState state)
{
    // The signal carries a single state while windowStates() returns the set of flags; both must
    // say minimized before the setting is consulted.
    if (state == Qt::WindowMinimized && (m_view.windowStates() & Qt::WindowMinimized)
        && GuiSettings().shouldMinimizeToTray())
        emit detachMeToTray(this);
}

// The location itself is not used; its arrival only makes the connect model select the startup
// site again.
void QmlMainWindow::updateMyLocation(const GeoLocation &)
{
    m_controller->updateMyLocation();
}

// The widget's counterpart of closeEventQml, storing the geometry and state of the QMainWindow
// instead of those of the view.
void QmlMainWindow::closeEvent(QCloseEvent *event)
{
    GuiSettings settings;
    if (settings.rememberWindowGeometry()) {
        settings.setWindowGeometry(saveGeometry());
        settings.setWindowState(saveState());
    }
    // An ignored close event keeps Qt from closing the widget, which leaves the decision to the
    // receiver of detachMe.
    event->ignore();
    emit detachMe(this);
}

// Minimizing with the tray setting on is handled here and does not reach the base class; other
// changes go on to QMainWindow.
void QmlMainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)
        && GuiSettings().shouldMinimizeToTray()) {
        event->ignore();
        emit detachMeToTray(this);
        return;
    }
    QMainWindow::changeEvent(event);
}
