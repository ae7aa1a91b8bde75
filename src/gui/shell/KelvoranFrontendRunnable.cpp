/*
 * Builds the GUI of a process that talks to its backend through a message-passing client. run()
 * registers the frontends with the client's dispatcher and then stays in Qt's event loop. The tray
 * icon and the windows report back through signals connected to this object, while the dispatcher
 * holds the shared pointers that keep them alive. Quitting from the tray icon releases the
 * frontends and ends the loop; a window's detachMe request goes to the DaemonFrontendCloser
 * instead.
 */
#include "gui/shell/KelvoranFrontendRunnable.h"

#include "gui/ProviderWebPage.h"
#include "gui/shell/DaemonFrontendCloser.h"
#include "gui/shell/DaemonVpnFrontend.h"
#include "gui/shell/FrontendQueries.h"
#include "gui/shell/QmlMainWindow.h"
#include "gui/shell/TrayIcon.h"
#include "messaging/MessagePassingClient.h"
#include "web/WhatIsMyLocation.h"

#include <QApplication>
#include <QDebug>

// The pointers are used long after construction, whenever a tray icon or window is made, so the
// objects must outlive the event loop.
KelvoranFrontendRunnable::KelvoranFrontendRunnable(MessagePassingClient *client,
    OsAbstraction *os, DnsStack *dnsStack, SecureNetworkAccessManager *networkManager,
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
    // This form of connect looks up the names at run time: a changed signature still compiles and
    // shows only as a warning when the connection fails.
    connect(m_whatIsMyLocation, SIGNAL(updateLocation(GeoLocation)), this,
        SLOT(updateMyLocation(GeoLocation)));
}

int KelvoranFrontendRunnable::run()
{
    // Otherwise closing the last window would end the event loop, even with the tray icon still
    // there.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    // Added before any window exists, because detachQmlWindow() finds the closer through the
    // dispatcher.
    dispatcher->addFrontend(QSharedPointer<VpnFrontend>(new DaemonFrontendCloser(
        m_client->backend(), dispatcher, QStringLiteral("Kelvoran is still active."),
        QStringLiteral("Do you really want to quit?"))));
    dispatcher->addFrontend(
        QSharedPointer<VpnFrontend>(new DaemonVpnFrontend(m_whatIsMyLocation)));
    createTrayIcon();
    createNewMainWindow();
    // Returns the code passed to exit(), which is 0 when onExitApplication() ends the loop.
    return QApplication::exec();
}

void KelvoranFrontendRunnable::createTrayIcon()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    bool held = false;
    // The dispatcher's list is the record of whether a tray icon exists, so a repeated call finds
    // the first one and adds no second.
    forEachFrontendOfType<TrayIcon>(dispatcher, [&held](TrayIcon *) { held = true; });
    if (held)
        return;
    // Released with deleteLater because the last reference can go while the icon's own
    // exitApplication signal is still being handled; a plain delete would destroy the sender in
    // the middle of its call.
    QSharedPointer<TrayIcon> trayIcon(
        new TrayIcon(m_client->backend(), m_os, m_statistics), &QObject::deleteLater);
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
    dispatcher->addFrontend(trayIcon);
}

// Runs once at start and again for each createNewMainWindow signal of the tray icon. Unlike
// createTrayIcon(), it does not look for an existing one, so every call adds a window.
void KelvoranFrontendRunnable::createNewMainWindow()
{
    VpnFrontendDispatcher *dispatcher = m_client->frontendDispatcher();
    dispatcher->setMultiWindowEnabled(m_multiWindow);
    QSharedPointer<QmlMainWindow> window(
        new QmlMainWindow(m_os, m_statistics, m_client->backend(), m_apiClient,
            m_lifeCycleClient, providerWebPage(ProviderPage::WhatsMyIp).toString(),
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
    connect(window.data(), &QmlMainWindow::detachMe, this,
        &KelvoranFrontendRunnable::detachQmlWindow);
    connect(window.data(), &QmlMainWindow::closeWindowAndCreateNew, this,
        &KelvoranFrontendRunnable::closeQmlAndCreateNewWindow);
    // The window gets locations straight from their source, not by way of this object's slot. Qt
    // drops the connection when the window is destroyed.
    connect(m_whatIsMyLocation, SIGNAL(updateLocation(GeoLocation)), window.data(),
        SLOT(updateMyLocation(GeoLocation)));
    // The dispatcher's reference must be taken before the local pointer goes out of scope, or the
    // window would be deleted again.
    dispatcher->addFrontend(window);
}

void KelvoranFrontendRunnable::autoConnect(VpnBackend *, OsAbstraction *) { }

void KelvoranFrontendRunnable::closeModalWidgets() { }

std::function<void(QMainWindow *)> KelvoranFrontendRunnable::getMainWindowRaiserFunction()
{
    // A function that does nothing can still be called, whereas an empty std::function would
    // throw.
    return [](QMainWindow *) {};
}

std::function<bool(const QMainWindow *)>
KelvoranFrontendRunnable::getMainWindowIsVisibleCheckerFunction()
{
    return [](const QMainWindow *) { return true; };
}

void KelvoranFrontendRunnable::onExitApplication()
{
    // Done while the event loop still runs, since the deleteLater of the tray icon and windows
    // depends on it.
    m_client->frontendDispatcher()->removeAllFrontends();
    QCoreApplication::exit(0);
}

void KelvoranFrontendRunnable::showMainWindow() { }

void KelvoranFrontendRunnable::toggleMainWindowVisibility() { }

void KelvoranFrontendRunnable::detachQmlWindow(QmlMainWindow *mainWindow)
{
    // The window is not removed here; with no closer registered the request has no effect.
    forEachFrontendOfType<DaemonFrontendCloser>(m_client->frontendDispatcher(),
        [mainWindow](DaemonFrontendCloser *closer) { closer->onAskAndExitApplication(mainWindow); });
}

void KelvoranFrontendRunnable::detachMainWindowToTrayQml(QmlMainWindow *) { }

void KelvoranFrontendRunnable::detachTrayIcon() { }

void KelvoranFrontendRunnable::updateMyLocation(GeoLocation) { }

void KelvoranFrontendRunnable::showTrayIcon() { }

void KelvoranFrontendRunnable::hideTrayIcon() { }

void KelvoranFrontendRunnable::closeQmlAndCreateNewWindow(QmlMainWindow *) { }
