/*
 * Brings up the graphical client and then reacts to signals from the tray icon and the main
 * windows until the event loop ends. run() prepares the look and the translation, registers the
 * two daemon frontends, shows notices, and only then creates the tray icon and window and asks for
 * the automatic connection. After that the slots decide whether a window is raised, dropped or
 * replaced or whether the program quits, and they do so by looking through the dispatcher's
 * frontends by type. Windows and tray icons are deleted late, because their own signals lead to
 * their removal.
 */
#include "shell/KelvoranFrontendRunnable.h"

#include "gui/IconFontLoader.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/ProviderWebPage.h"
#include "gui/RobotoFont.h"
#include "messaging/MessagePassingClient.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetailsLists.h"
#include "os/OsAbstraction.h"
#include "settings/BackendSettings.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"
#include "shell/DaemonFrontendCloser.h"
#include "shell/DaemonVpnFrontend.h"
#include "shell/FrontendQueries.h"
#include "shell/GuiVpnStartup.h"
#include "shell/QmlMainWindow.h"
#include "shell/TrayIcon.h"
#include "web/ProgramVersion.h"
#include "web/WhatIsMyLocation.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QTranslator>
#include <algorithm>

namespace {

// A notice of the start: critical, Ok only, run modally.
void showNotice(const QString &text)
{
    const QSharedPointer<KelvoranMessageBox> box
        = MessageBoxBuilder::createMessageBox(nullptr, QString(), QMessageBox::Ok, 4, QString(),
            QString(), 0, 0, QSharedPointer<NullEventMessageCloser>::create());
    box->setText(text);
    box->exec();
}

void showDnsActionNotice()
{
    BackendSettings settings;
    // Silent only when both actions are none. No flag is cleared here, so the notice returns at
    // every start while either action is set.
    if (settings.dnsActionOnStart().dnsPreference() == DnsPreferenceAction::noneValue
        && settings.dnsActionBeforeConnect().dnsPreference() == DnsPreferenceAction::noneValue)
        return;
    showNotice(QStringLiteral(
        "Setting the DNS\n - \"at application start\"\n - \"while establishing VPN connection\"\n"
        "is not recommended and will be removed in the near future.\n"
        "Please disable them selecting \"None\"\nand keep only the selection\n"
        " - \"when VPN is connected\"."));
}

void showAskOnStartRemovedNotice()
{
    if (!Settings().isMigrationFromAskOnStartDone())
        return;
    showNotice(QStringLiteral(
        "The option\n\"Enable DNS state recovery on start = Ask on start\"\nis removed.\n"
        "User can choose between:\n - \"No (forget information)\"\n - \"Auto recover\" (default)\n"
        "Users with \"Ask on start\" selected are switched to the default."));
    // Cleared only after the box has closed, so a process that ends while it is open shows the
    // notice again at the next start.
    Settings().removeMigrationFromAskOnStartDone();
}

void showInterfaceDisablingRemovedNotice()
{
    if (!Settings().isMigrationFromIKSDone())
        return;
    showNotice(QStringLiteral("Disabling Interfaces is removed in this version.\n"
                              "It has been replaced with \"Seamless reconnect / Kill Switch\".\n"
                              "Please enable the new options in Settings."));
    // As above, the flag goes only once the user has closed the notice.
    Settings().removeMigrationFromIKSDone();
}

void useTextFont()
{
    // An installed Roboto is only logged; the font is applied in both cases.
    if (QFontDatabase().hasFamily(QStringLiteral("Roboto")))
        qDebug() << "KelvoranFrontendRunnable: Roboto is already installed";
    RobotoFont::apply();
}

template<typename T> int countFrontendsOfType(VpnFrontendDispatcher *dispatcher)
{
    // The count covers derived classes too: asking for QMainWindow finds each registered main
    // window, whatever its own class.
    int count = 0;
    forEachFrontendOfType<T>(dispatcher, [&count](T *) { ++count; });
    return count;
}

} // namespace

KelvoranFrontendRunnable::KelvoranFrontendRunnable(MessagePassingClient *client, OsAbstraction *os,
    DnsStack *dnsStack, SecureNetworkAccessManager *networkManager,
    LifeCycleClient *lifeCycleClient, WebConfigSource *webConfigSource,
    WhatIsMyLocation *whatIsMyLocation, WhatIsMyIp *whatIsMyIp, KelvoranAPIClient *apiClient)
    : m_statistics(&UserStatistics::instance()),
      m_client(client),
      m_os(os),
      m_dnsStack(dnsStack),
      m_networkManager(networkManager),
      m_lifeCycleClient(lifeCycleClient),
      m_webConfigSource(webConfigSource),
      m_whatIsMyLocation(whatIsMyLocation),
      m_whatIsMyIp(whatIsMyIp),
      m_apiClient(apiClient)
{
    // This connect form matches signatures as text at run time. Renaming the signal, the slot or
    // the argument type still compiles and only gives a warning when it runs, so the names must be
    // kept in step.
    connect(m_whatIsMyLocation, SIGNAL(updateLocation(GeoLocation)), this,
        SLOT(updateMyLocation(GeoLocation)));
}

int KelvoranFrontendRunnable::run()
{
    // installTranslator keeps only a pointer, so the object has to live as long as the event loop.
    // As a local of run() it does.
    QTranslator translator;
    qDebug().noquote() << QStringLiteral("KelvoranDesktop ") + ProgramVersion::text();
    MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    QApplication::setStyle(QStringLiteral("fusion"));
    IconFontLoader iconFont;
    useTextFont();
    translator.load(QStringLiteral(":/kelvoran"), QString(), QString(), QString());
    QCoreApplication::installTranslator(&translator);
    // Without this, closing the last window would end the event loop even when the program is
    // meant to stay in the tray. Quitting goes through an explicit exit call instead.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (GuiSettings().hideFromDock())
        m_os->hideFromDock();
    else
        m_os->showInDock();

    VpnBackend *backend = m_client->backend();
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // The closer is registered before any window or tray icon exists, because their exit paths
    // look it up in the dispatcher.
    dispatcher->addFrontend(QSharedPointer<VpnFrontend>(
        new DaemonFrontendCloser(backend, dispatcher, QStringLiteral("Kelvoran is still active."),
            QStringLiteral("Do you really want to quit?"))));
    dispatcher->addFrontend(QSharedPointer<VpnFrontend>(new DaemonVpnFrontend(m_whatIsMyLocation)));
    m_whatIsMyLocation->queryMyLocation();

    showDnsActionNotice();
    showAskOnStartRemovedNotice();
    showInterfaceDisablingRemovedNotice();

    createTrayIcon();
    if (!GuiSettings().shouldStartMinimized())
        createNewMainWindow();
    // Comes last, so that the tray icon and the window, if one is made, are already registered
    // when the request goes out.
    autoConnect(m_client->backend(), m_os);

    // Qt deletes what the exit paths left for deletion before exec returns.
    return QApplication::exec();
}

void KelvoranFrontendRunnable::createTrayIcon()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // Keeps the number of tray icons at one. A hidden icon counts as well, so a second call
    // neither adds one nor shows the old one.
    if (countFrontendsOfType<TrayIcon>(dispatcher) > 0)
        return;
    // deleteLater instead of delete, since the icon can be unregistered from a slot that one of
    // its own signals is still running. A plain delete would destroy the sender in the middle of
    // its emission.
    const QSharedPointer<TrayIcon> trayIcon(
        new TrayIcon(m_client->backend(), m_os, m_statistics), &QObject::deleteLater);
    // Read once per icon: enabling multiple windows after this point does not add the action to an
    // existing icon, so it has to be done before run().
    if (m_multiWindow)
        trayIcon->appendNewMainWindowAction();
    connect(trayIcon.data(), &TrayIcon::exitApplication, this,
        &KelvoranFrontendRunnable::onExitApplication);
    connect(trayIcon.data(), &TrayIcon::createNewMainWindow, this,
        &KelvoranFrontendRunnable::createNewMainWindow);
    connect(trayIcon.data(), &TrayIcon::showMainWindow, this,
        &KelvoranFrontendRunnable::showMainWindow);
    connect(trayIcon.data(), &TrayIcon::toggleMainWindowVisibility, this,
        &KelvoranFrontendRunnable::toggleMainWindowVisibility);
    // Registered after the connects, so no signal sent from here on is missed.
    dispatcher->addFrontend(trayIcon);
}

void KelvoranFrontendRunnable::createNewMainWindow()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // Set before addFrontend below, so the dispatcher has the current mode when it takes the
    // window in.
    dispatcher->setMultiWindowEnabled(m_multiWindow);
    // Deferred deletion matters here too: detachMe, detachMeToTray and closeWindowAndCreateNew all
    // lead to the removal of the window that sent them.
    const QSharedPointer<QmlMainWindow> window(
        new QmlMainWindow(m_os, m_statistics, m_client->backend(), m_apiClient, m_lifeCycleClient,
            providerWebPage(ProviderPage::WhatsMyIp).toString(),
            providerWebPage(ProviderPage::ChangePassword).toString()),
        &QObject::deleteLater);
    window->setEnabled(true);
    window->show();
    connect(window.data(), &QmlMainWindow::detachMeToTray, this,
        &KelvoranFrontendRunnable::detachMainWindowToTrayQml);
    connect(window.data(), &QmlMainWindow::attachTrayIcon, this,
        &KelvoranFrontendRunnable::showTrayIcon);
    connect(window.data(), &QmlMainWindow::detachTrayIcon, this,
        &KelvoranFrontendRunnable::detachTrayIcon);
    connect(
        window.data(), &QmlMainWindow::detachMe, this, &KelvoranFrontendRunnable::detachQmlWindow);
    connect(window.data(), &QmlMainWindow::closeWindowAndCreateNew, this,
        &KelvoranFrontendRunnable::closeQmlAndCreateNewWindow);
    // Matched as text like the connect in the constructor. Qt drops it when the window is
    // destroyed, so removed windows need no disconnect.
    connect(m_whatIsMyLocation, SIGNAL(updateLocation(GeoLocation)), window.data(),
        SLOT(updateMyLocation(GeoLocation)));
    dispatcher->addFrontend(window);
}

void KelvoranFrontendRunnable::autoConnect(VpnBackend *backend, OsAbstraction *os)
{
    BackendSettings settings;
    if (!settings.autoConnectOnStartup())
        return;
    // The default id for the lookup. It stays when there are neither stored preferences nor a
    // usable location, and also when the stored preferences cannot be loaded.
    QString wanted = QStringLiteral("USA-Dallas");
    QList<ServerSiteDetails> sites = globalServerSiteDetailsLists().serverSites();
    if (settings.hasConnectionPreferences()) {
        const QSharedPointer<ConnectionPreferences> stored
            = ConnectionPreferences::fromSettings(settings);
        if (stored)
            wanted = stored->serverSiteDetails().serverSiteId();
    } else if (settings.hasMyLocation() && !sites.isEmpty()) {
        // A sorted copy leaves the order of the original list alone. The check for an empty list
        // in the condition is what makes first() valid here.
        QList<ServerSiteDetails> nearestFirst = sites;
        std::sort(
            nearestFirst.begin(), nearestFirst.end(), ProximityOrder::instance()->getComparator());
        wanted = nearestFirst.first().serverSiteId();
    }

    // The loop does not stop at a hit, so the last of two entries with the same id wins. The
    // pointer refers into the local list, which must not be changed while it is in use.
    const ServerSiteDetails *match = nullptr;
    for (const ServerSiteDetails &site : sites) {
        if (site.serverSiteId() == wanted)
            match = &site;
    }
    // An empty server list ends here as well, so nothing is sent before any sites are known.
    if (!match) {
        qDebug().noquote()
            << "Warning: server not found, maybe the server is out of date. Server ID: " + wanted;
        return;
    }
    const QSharedPointer<ConnectionPreferences> preferences
        = ConnectionPreferences::fromSettings(settings);
    // Checked here because startVpn would accept null and send a request with substitute
    // preferences.
    if (!preferences) {
        qDebug() << "Error: unexpected exit point. ConnectionParameters should not be null at "
                    "this point.";
        return;
    }
    // Recorded before the request goes out, so an attempt that fails later counts too.
    UserStatistics::recordUsage(*m_statistics, *match);
    GuiSettings guiSettings;
    // Keeps only a bare pointer to the settings object, which is therefore declared first and
    // destroyed last.
    GuiVpnStartup startup(backend, &guiSettings, os);
    startup.startVpn(preferences, QString(), QString(), false);
}

void KelvoranFrontendRunnable::onExitApplication()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // Without a closer the program still quits, but the frontends are left registered.
    if (countFrontendsOfType<DaemonFrontendCloser>(dispatcher) == 0) {
        qDebug() << "Error, no frontend of type DaemonFrontendCloser found!";
        QCoreApplication::exit(0);
        return;
    }
    // No question is asked on this path. Removing the frontends shortens the list, so the walk
    // stops, and the walk's own reference keeps the closer alive until the lambda returns. exit()
    // returns at once; the loop in run() ends when control gets back to it.
    forEachFrontendOfType<DaemonFrontendCloser>(dispatcher, [dispatcher](DaemonFrontendCloser *) {
        dispatcher->removeAllFrontends();
        QCoreApplication::exit(0);
    });
}

void KelvoranFrontendRunnable::showMainWindow()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // A window made here is already shown by createNewMainWindow, so raising is only for existing
    // ones.
    if (countFrontendsOfType<QMainWindow>(dispatcher) == 0) {
        createNewMainWindow();
        return;
    }
    forEachFrontendOfType<QMainWindow>(dispatcher, getMainWindowRaiserFunction());
}

void KelvoranFrontendRunnable::toggleMainWindowVisibility()
{
    closeModalWidgets();
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    if (countFrontendsOfType<QMainWindow>(dispatcher) == 0) {
        createNewMainWindow();
        return;
    }
    // One window that is not minimized is enough to make all of them go. With two windows, one of
    // them minimized, anyVisible becomes true and both are unregistered; with both minimized, both
    // are raised.
    const auto isVisible = getMainWindowIsVisibleCheckerFunction();
    bool anyVisible = false;
    forEachFrontendOfType<QMainWindow>(
        dispatcher, [&](QMainWindow *window) { anyVisible = anyVisible || isVisible(window); });
    if (!anyVisible) {
        forEachFrontendOfType<QMainWindow>(dispatcher, getMainWindowRaiserFunction());
        return;
    }
    removeMainWindowFrontends(dispatcher);
    if (hasOnlyDaemonFrontends(dispatcher))
        onExitApplication();
}

void KelvoranFrontendRunnable::detachQmlWindow(QmlMainWindow *mainWindow)
{
    closeModalWidgets();
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // The window goes quietly if the user chose closing to the tray and an icon is visible, or if
    // another window remains. The count includes this window, hence more than one. A single window
    // with the option off leads to the quit question.
    if (GuiSettings().shouldCloseToTray() && isTrayIconVisible(dispatcher))
        dispatcher->removeFrontend(mainWindow);
    else if (countFrontendsOfType<QMainWindow>(dispatcher) > 1)
        dispatcher->removeFrontend(mainWindow);
    else
        askAndExit(mainWindow);
}

void KelvoranFrontendRunnable::detachMainWindowToTrayQml(QmlMainWindow *mainWindow)
{
    closeModalWidgets();
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // Neither the close-to-tray option nor other open windows matter here: without a visible icon
    // the question comes up even if a second window exists.
    if (isTrayIconVisible(dispatcher))
        dispatcher->removeFrontend(mainWindow);
    else
        askAndExit(mainWindow);
}

void KelvoranFrontendRunnable::detachTrayIcon()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // The icons are hidden but stay registered, so showTrayIcon can bring them back without making
    // new ones.
    setTrayIconsVisible(dispatcher, false);
    if (hasOnlyDaemonFrontends(dispatcher))
        onExitApplication();
}

void KelvoranFrontendRunnable::updateMyLocation(GeoLocation geoLocation)
{
    GuiSettings().setMyLocation(geoLocation);
}

void KelvoranFrontendRunnable::showTrayIcon()
{
    setTrayIconsVisible(m_client->frontendDispatcher(), true);
}

void KelvoranFrontendRunnable::hideTrayIcon()
{
    setTrayIconsVisible(m_client->frontendDispatcher(), false);
}

void KelvoranFrontendRunnable::closeQmlAndCreateNewWindow(QmlMainWindow *mainWindow)
{
    closeModalWidgets();
    // There is no check for remaining frontends between removal and creation, so the moment
    // without a window does not quit the program.
    m_client->frontendDispatcher()->removeFrontend(mainWindow);
    createNewMainWindow();
}

void KelvoranFrontendRunnable::askAndExit(QmlMainWindow *mainWindow)
{
    // The closer does the asking and the exit. If none is registered, nothing happens and the
    // window stays.
    forEachFrontendOfType<DaemonFrontendCloser>(
        m_client->frontendDispatcher(), [mainWindow](DaemonFrontendCloser *closer) {
            closer->onAskAndExitApplication(mainWindow);
        });
}

void KelvoranFrontendRunnable::closeModalWidgets()
{
    // A widget that ignores its close event stays modal; asking it again and
    // again would hang the GUI.
    for (int attempt = 0; attempt < maxModalCloseAttempts; ++attempt) {
        // Looked up again in each round, since closing one modal widget can make the one beneath
        // it active. Three nested boxes take three rounds, and the fourth finds none and returns.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        modal->close();
    }
    // Looked up once more because the tenth round may have closed the last one, in which case
    // there is nothing to warn about.
    if (QApplication::activeModalWidget())
        qWarning() << "KelvoranFrontendRunnable: a modal widget refused to close; going on";
}

std::function<void(QMainWindow *)> KelvoranFrontendRunnable::getMainWindowRaiserFunction()
{
    // Captures nothing, so the returned function does not depend on the lifetime of any runnable.
    return [](QMainWindow *window) {
        // Clears only the minimized bit, so a window that is minimized and maximized comes back
        // maximized.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        auto *qmlWindow = qobject_cast<QmlMainWindow *>(window);
        if (!qmlWindow)
            return;
        // What the user sees, and minimises, is the view.
        QmlQuickView &view = qmlWindow->view();
        view.setWindowStates(view.windowStates() & ~Qt::WindowMinimized);
        qmlWindow->show();
        view.requestActivate();
        view.raise();
    };
}

std::function<bool(const QMainWindow *)>
KelvoranFrontendRunnable::getMainWindowIsVisibleCheckerFunction()
{
    return [](const QMainWindow *window) {
        Qt::WindowStates states = window->windowState();
        // The view answers for a main window of ours; it is never const.
        if (auto *qmlWindow = qobject_cast<QmlMainWindow *>(const_cast<QMainWindow *>(window)))
            states = qmlWindow->view().windowStates();
        // Only the minimized flag is tested: a window that is hidden or covered by others still
        // counts as visible.
        return !(states & Qt::WindowMinimized);
    };
}
