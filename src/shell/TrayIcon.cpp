/*
 * Turns backend events into the tray's icon, tooltip, menu state and notifications, and menu
 * clicks into backend requests. Menu clicks do not change the displayed state themselves: a start
 * or stop request goes out, and the icon follows when the backend reports progress, a result, a
 * connection state or the end. Each of these events is first passed to the attempt tracker, which
 * Quit later asks whether a tunnel is up. The texts and addresses of the last state change are
 * kept in members, because the tooltip is rebuilt from them whenever new byte counts arrive.
 * Window handling is left to signals that the owner of this object connects.
 */
#include "shell/TrayIcon.h"

#include "gui/ProviderWebPage.h"
#include "messaging/AdvertisementMessage.h"
#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"
#include "model/ConnectionPreferences.h"
#include "model/CountryCode.h"
#include "model/ServerSiteDetailsLists.h"
#include "serverlist/ConnectionParameters.h"
#include "settings/GuiSettings.h"
#include "shell/GuiVpnStartup.h"

#include <QDebug>
#include <QDesktopServices>
#include <QMenu>
#include <algorithm>

namespace {

// Shortens one long city name, by exact match, for the tooltip and the connection notice. The
// server menu uses the full name.
QString shownCity(const QString &city)
{
    return city == QLatin1String("Los Angeles (Asia Optimized)") ? QStringLiteral("L.A.(Asia Opt.)")
                                                                 : city;
}

// Relies on the lookup returning an entry for the site's code, since the result is dereferenced
// directly. The name also serves as the grouping key of the server menu.
QString countryName(const ServerSiteInterface &site)
{
    return CountryCode::lookup(site.countryCode())->name();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

TrayIcon::TrayIcon(VpnBackend *backend, OsAbstraction *os, UserStatistics::Map *usageStatistics)
    : m_backend(backend),
      m_os(os),
      m_usageStatistics(usageStatistics),
      m_trayIcon(new QSystemTrayIcon),
      m_contextMenu(new QMenu),
      m_serverMenu(new QMenu(QStringLiteral("Server"))),
      m_showHideAction(new QAction(QStringLiteral("Show/Hide"))),
      m_connectAction(new QAction(QStringLiteral("Connect"))),
      m_disconnectAction(new QAction(QStringLiteral("Disconnect"))),
      m_contactSupportAction(new QAction(QStringLiteral("Contact Support"))),
      m_quitAction(new QAction(QStringLiteral("Quit"))),
      m_newMainWindowAction(new QAction(QStringLiteral("New MainWindow")))
{
    // The tray theme is read once, here, so a changed setting takes effect with the next TrayIcon.
    GuiSettings settings;
    if (settings.showTrayTheme() == 1) {
        m_disconnectedIcon = QIcon(QStringLiteral(":/images/trayicon-disconnected.png"));
        m_connectingIcon = QIcon(QStringLiteral(":/images/trayicon-connecting.png"));
        m_connectedIcon = QIcon(QStringLiteral(":/images/trayicon.png"));
    } else {
        m_disconnectedIcon = QIcon(QStringLiteral(":/icons/disconnected-darkMode.svg"));
        m_connectingIcon = QIcon(QStringLiteral(":/icons/connecting-darkMode.svg"));
        m_connectedIcon = QIcon(QStringLiteral(":/icons/connected-darkMode.svg"));
    }
    m_trayIcon->setIcon(m_disconnectedIcon);
    m_trayIcon->setToolTip(applicationName());

    // Without a stored connection there is nothing to connect to by default. Later state changes
    // enable the entry regardless, which is why connectToDefault() checks again.
    m_connectAction->setEnabled(settings.hasConnectionPreferences());
    m_disconnectAction->setEnabled(false);

    m_contextMenu->addAction(m_showHideAction);
    m_contextMenu->addMenu(m_serverMenu);
    m_contextMenu->addAction(m_connectAction);
    m_contextMenu->addAction(m_disconnectAction);
    m_contextMenu->addAction(m_contactSupportAction);
    m_contextMenu->addAction(m_quitAction);
    m_trayIcon->setContextMenu(m_contextMenu);

    // The target is a signal, so the click is simply passed on to whoever manages the windows.
    connect(m_showHideAction, &QAction::triggered, this, &TrayIcon::toggleMainWindowVisibility);
    connect(m_connectAction, &QAction::triggered, this, &TrayIcon::connectToDefault);
    connect(m_disconnectAction, &QAction::triggered, this, &TrayIcon::sendStopVPNToBackend);
    connect(m_quitAction, &QAction::triggered, this, &TrayIcon::onQuitApplication);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::showMainWindow);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TrayIcon::onIconActivated);
    // QMenu also reports actions triggered in its submenus, so this one connection covers
    // single-server countries and the cities inside country menus alike. The entries can be
    // rebuilt without connecting each one.
    connect(m_serverMenu, &QMenu::triggered, this, &TrayIcon::onChangeServer);
    connect(m_contactSupportAction, &QAction::triggered, this,
        [] { QDesktopServices::openUrl(providerWebPage(ProviderPage::SupportTicket)); });
    connect(&m_warningTimer, &QTimer::timeout, this, &TrayIcon::sendDisconnectedNotification);

    setServerSites(globalServerSiteDetailsLists().serverSites());
    // Only sets the interval. The countdown starts when the backend reports the disconnected
    // state.
    m_warningTimer.setInterval(warningIntervalMs);
    if (settings.isTrayIconEnabled())
        m_trayIcon->show();
}

// None of these objects has a parent, and neither the tray icon nor a menu takes ownership of the
// menus and actions it is given, so each one is deleted here. The server entries are shared
// pointers and are released by clearing their containers.
TrayIcon::~TrayIcon()
{
    m_serverActions.clear();
    m_countryMenus.clear();
    delete m_trayIcon;
    delete m_contextMenu;
    delete m_serverMenu;
    delete m_showHideAction;
    delete m_connectAction;
    delete m_disconnectAction;
    delete m_contactSupportAction;
    delete m_quitAction;
    delete m_newMainWindowAction;
}

// Safe to call twice in effect: Qt moves an action that is already in the menu to the end, and the
// unique connection keeps one click from opening two windows.
void TrayIcon::appendNewMainWindowAction()
{
    m_contextMenu->addAction(m_newMainWindowAction);
    connect(m_newMainWindowAction, &QAction::triggered, this, &TrayIcon::createNewMainWindow,
        Qt::UniqueConnection);
}

// On a running timer the countdown begins again with the new interval; a stopped timer stays
// stopped.
void TrayIcon::setWarningInterval(int milliseconds)
{
    m_warningTimer.setInterval(milliseconds);
}

// The source text is a key that the translation replaces with the product name. With no
// translation loaded, tr() returns the key itself.
QString TrayIcon::applicationName() const
{
    return tr("APPLICATION_NAME");
}

void TrayIcon::displayNotifications(const QString &title, const QString &message,
    QSystemTrayIcon::MessageIcon icon, int msecs, bool repeatNotification)
{
    // Only the latest notification is remembered, so the same text may appear again once another
    // has come between. If an attempt's end is reported twice in a row, as by an EXITING state and
    // then a termination report, the second "Disconnected!" has the same key and is dropped.
    const QString key = "Title: " + title + " - Message: " + message;
    if (!repeatNotification && key == m_lastNotification)
        return;
    // Stored before the user's setting is checked, so a text the setting holds back still counts
    // as the latest one.
    m_lastNotification = key;
    if (GuiSettings().shouldDisplayNotifications())
        showMessage(title, message, icon, msecs);
}

void TrayIcon::showMessage(
    const QString &title, const QString &message, QSystemTrayIcon::MessageIcon icon, int msecs)
{
    m_trayIcon->showMessage(title, message, icon, msecs);
}

void TrayIcon::notifyUserForCredentials()
{
    displayNotifications(QStringLiteral("Login Required!"),
        tr("Please enter your credentials to log into %1 service.").arg(applicationName()));
}

void TrayIcon::notifyUserLoginFailed()
{
    displayNotifications(
        QStringLiteral("Login Failed!"), QStringLiteral("Wrong username or password."));
}

// Connecting counts as running too, so Disconnect can cancel an attempt, while Connect and the
// server menu stay disabled until it ends.
void TrayIcon::setDisplayState(bool connectionRunning, const QIcon &icon)
{
    m_disconnectAction->setEnabled(connectionRunning);
    m_serverMenu->setEnabled(!connectionRunning);
    m_connectAction->setEnabled(!connectionRunning);
    m_trayIcon->setIcon(icon);
}

void TrayIcon::onDisconnected()
{
    setDisplayState(false, m_disconnectedIcon);
    m_trayIcon->setToolTip(tr("%1 - Disconnected").arg(applicationName()));
    // A kept error replaces the plain notice. If that error was also the last notification, its
    // key matches and nothing new pops up, so the original message stays in view; if another
    // notice came between, the error is shown again.
    if (!m_startFailureTitle.isEmpty()) {
        displayNotifications(m_startFailureTitle, m_startFailureText, QSystemTrayIcon::Critical);
        return;
    }
    displayNotifications(QStringLiteral("Disconnected!"),
        tr("Disconnected from %1 service!").arg(applicationName()));
}

void TrayIcon::keepStartFailure(const VpnFrontendErrorMessage &message)
{
    // Keeps the first error only: with "A" and then "B" before a connection, the end reports "A".
    // Errors outside an attempt, or after it has connected, are not kept, so a later disconnect
    // gives the plain notice. An empty title means that nothing is kept.
    if (!m_attempt.isActive() || m_attemptConnected || !m_startFailureTitle.isEmpty())
        return;
    m_startFailureTitle = message.message();
    m_startFailureText = message.informativeText();
}

void TrayIcon::onConnecting()
{
    setDisplayState(true, m_connectingIcon);
}

// Reads the server and both addresses from members, so the caller must have stored them first, as
// vpnConnectionState() does. The four values go into one arg() call, which keeps a percent sign
// inside a value from being taken for a placeholder.
void TrayIcon::onConnected()
{
    displayNotifications(QStringLiteral("Connection established!"),
        QStringLiteral("Connected to  %1 - %2\nLocal IP: %3\nRemote IP: %4")
            .arg(shownCity(m_currentServerSite.city()), countryName(m_currentServerSite), m_localIp,
                m_remoteIp));
    setDisplayState(true, m_connectedIcon);
}

void TrayIcon::setServerSites(const QList<ServerSiteDetails> &sites)
{
    // A menu may still be handling one of the old entries: they go on the
    // next turn of the event loop.
    m_serverActions.clear();
    m_countryMenus.clear();

    QList<ServerSiteDetails> sorted = sites;
    // Countries are grouped again below, so what matters here is the order within one country: the
    // names share the same prefix there and the city decides. The stable sort leaves sites with
    // equal names in the order they came.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const ServerSiteDetails &left, const ServerSiteDetails &right) {
            return countryName(left) + left.city() < countryName(right) + right.city();
        });
    for (const ServerSiteDetails &site : sorted) {
        const QSharedPointer<QAction> action(new QAction(site.city()), &QObject::deleteLater);
        // The id travels with the action, so the visible text can change below without affecting
        // which server a click starts.
        action->setData(site.serverSiteId());
        action->setIcon(QIcon(QPixmap(CountryCode::lookup(site.countryCode())->flagPngPath())));
        m_serverActions.insert(countryName(site), action);
    }

    // A hash returns its keys in no useful order, so the countries are sorted here.
    QStringList countries = m_serverActions.uniqueKeys();
    std::sort(countries.begin(), countries.end());
    for (const QString &country : countries) {
        // The hash lists a key's values newest first.
        QList<QSharedPointer<QAction>> actions = m_serverActions.values(country);
        // With Berlin inserted before Frankfurt, the hash returns Frankfurt, Berlin; reversing
        // restores the alphabetical order.
        std::reverse(actions.begin(), actions.end());
        // A country with one server gets no submenu: its action goes straight into the server menu
        // under the country's name instead of the city's.
        if (actions.size() == 1) {
            actions.first()->setText(country);
            m_serverMenu->addAction(actions.first().data());
            continue;
        }
        const QSharedPointer<QMenu> menu(new QMenu(country), &QObject::deleteLater);
        for (const QSharedPointer<QAction> &action : actions)
            menu->addAction(action.data());
        menu->setIcon(actions.first()->icon());
        m_serverMenu->addMenu(menu.data());
        // addMenu() does not take ownership. Without this reference the shared pointer would
        // schedule the submenu for deletion at the end of the loop body.
        m_countryMenus.append(menu);
    }
}

void TrayIcon::onChangeServer(QAction *action)
{
    startVPN(action->data().toString());
}

void TrayIcon::startVPN(const QString &serverSiteId)
{
    // Looks the id up in the current global list, because a menu entry or the stored default may
    // name a server that is no longer offered. The search runs from the back, so if an id occurs
    // twice the later entry wins.
    const QList<ServerSiteDetails> sites = globalServerSiteDetailsLists().serverSites();
    auto found = std::find_if(sites.rbegin(), sites.rend(),
        [&](const ServerSiteDetails &site) { return site.serverSiteId() == serverSiteId; });
    if (found == sites.rend()) {
        displayNotifications(QStringLiteral("Server not found!"),
            QStringLiteral("The server might be out of date. Please try another server."),
            QSystemTrayIcon::Warning);
        qDebug() << "Warning: server not found, maybe the server is out of date. Server ID: "
                 << serverSiteId;
        return;
    }
    m_currentServerSite = *found;
    GuiSettings settings;
    const QSharedPointer<ConnectionPreferences> preferences
        = ConnectionPreferences::forServerSite(settings, m_currentServerSite);
    // Ends with a log line and no notification. Usage is recorded only after this check, so a
    // start that gets no preferences is not counted.
    if (!preferences) {
        qDebug() << "Error: unexpected exit point. ConnectionParameters should not be null at "
                    "this point.";
        return;
    }
    UserStatistics::recordUsage(*m_usageStatistics, m_currentServerSite);
    GuiVpnStartup(m_backend, &settings, m_os).startVpn(preferences, QString(), QString(), false);
}

void TrayIcon::connectToDefault()
{
    GuiSettings settings;
    if (!settings.hasConnectionPreferences()) {
        displayNotifications(QStringLiteral("No default server found!"),
            QStringLiteral("Please select a server from the list."), QSystemTrayIcon::Warning);
        return;
    }
    // Takes only the id from the stored connection and lets startVPN() fetch the current details.
    // A stored server that has left the list therefore ends in "Server not found!".
    startVPN(ConnectionPreferences::fromSettings(settings)->serverSiteDetails().serverSiteId());
}

void TrayIcon::sendStopVPNToBackend()
{
    // Only asks for the stop. The icon and menu change when the backend reports the end.
    m_backend->stopVpn();
}

void TrayIcon::onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click. Other reasons, such as the context menu request, must not toggle
    // the window.
    if (reason == QSystemTrayIcon::Trigger)
        emit toggleMainWindowVisibility();
}

void TrayIcon::updateTooltip()
{
    QString tooltip = tr("%1 - %2").arg(applicationName(), m_stateText);
    // The details below describe a working tunnel, so any other state gets just the application
    // name and the state text.
    if (m_stateText == QLatin1String("CONNECTED")) {
        tooltip += QStringLiteral("\n%1 - %2")
                       .arg(CountryCode::lookup(m_currentServerSite.countryCode())->alpha3Code(),
                           shownCity(m_currentServerSite.city()));
        tooltip += QStringLiteral("\nSent: %1").arg(m_sentText);
        tooltip += QStringLiteral("\nRcvd: %1").arg(m_receivedText);
        tooltip += QStringLiteral("\nLocal IP: %1").arg(m_localIp);
        tooltip += QStringLiteral("\nRemote IP: %1").arg(m_remoteIp);
    }
    m_trayIcon->setToolTip(tooltip);
}

void TrayIcon::onQuitApplication()
{
    // Refused only once the tunnel protects the user: an attempt still
    // connecting is ended, so Quit is never a menu entry that does nothing.
    if (m_attempt.isEstablished() && GuiSettings().isStillActiveWarningEnabled()) {
        displayNotifications(QStringLiteral("VPN is still active!"),
            tr("Please, disconnect the VPN before closing %1 service!").arg(applicationName()));
        return;
    }
    // Copied so that the log line in the callback names the timeout this stop was given, even if
    // the member changes meanwhile.
    const int timeoutMs = m_stopTimeoutMs;
    // Both outcomes lead to the exit: a backend that does not stop in time delays Quit but cannot
    // prevent it.
    m_attempt.stop(m_backend, timeoutMs, [this, timeoutMs](bool stopped) {
        if (!stopped)
            qWarning() << "The VPN did not stop within" << timeoutMs << "ms; quitting anyway";
        // From the event loop: the exit takes this icon away.
        QMetaObject::invokeMethod(this, &TrayIcon::exitApplication, Qt::QueuedConnection);
    });
}

void TrayIcon::sendDisconnectedNotification()
{
    // Read at each timeout, so switching the setting takes effect without touching the timer.
    if (!GuiSettings().isDisconnectWarningSetInPreference())
        return;
    qDebug() << "VPN was disconnected for some time...";
    // The last argument allows repeats. Without it, the second warning in a row would match the
    // remembered text and be dropped.
    displayNotifications(QStringLiteral("You are not protected!"),
        QStringLiteral("The VPN is not connected. Your public IP address is visible."),
        QSystemTrayIcon::Warning, 10000, true);
}

void TrayIcon::vpnDisconnectedState(const DisconnectedState &message)
{
    qDebug() << "TrayIcon::vpnDisconnectedState";
    m_attempt.onEnded();
    // Uses the list carried by the message, whereas newConfigDownloaded() reads the global one.
    setServerSites(message.allServersDetails().serverSites());
    // Starting a running timer restarts it, so a repeated report begins a full interval again.
    // With the default of 300000 ms the first warning comes after five minutes and then every five
    // minutes until a connection state arrives.
    m_warningTimer.start();
}

void TrayIcon::vpnStartupProgress(const VpnStartupProgress &message)
{
    qDebug() << "TrayIcon::vpnStartupProgress - " << message.id();
    m_attempt.onStartupProgress(message);
    // The init step marks a new attempt, so the previous one's outcome is forgotten here;
    // otherwise its error would be shown at the end of this one. Later steps leave the kept error
    // alone.
    if (message.isInit()) {
        m_attemptConnected = false;
        m_startFailureTitle.clear();
        m_startFailureText.clear();
        onConnecting();
    }
}

void TrayIcon::vpnStartupResult(const VpnStartupResult &message)
{
    qDebug() << "TrayIcon::vpnStartupResult";
    m_attempt.onStartupResult(message);
    switch (message.resultType()) {
    // RUNNING means that the start went through, not that the tunnel is up, so the connecting icon
    // stays until a CONNECTED state arrives.
    case ResultType::RUNNING:
        onConnecting();
        return;
    case ResultType::ABORTED:
    case ResultType::TRY_AGAIN:
        onDisconnected();
        return;
    }
    // Reached only by a value the switch does not name. It is treated as an end, so the menu
    // offers Connect again.
    qDebug() << "Warning: unknown VpnStartupResult Type";
    onDisconnected();
}

void TrayIcon::vpnConnectionState(const ConnectedState &message)
{
    qDebug() << "TrayIcon::vpnConnectionState";
    m_attempt.onConnectionState(message);
    // Stops the warning before the early return, so even a message that repeats the known state
    // ends the countdown.
    m_warningTimer.stop();
    if (!message.isStateChanged())
        return;
    // Replaces the site remembered by startVPN() with the one the backend reports, so the texts
    // also fit a connection that was not started from this menu. The message must carry its
    // parameters here.
    m_currentServerSite = findServerSiteDetails(
        globalServerSiteDetailsLists(), message.parameters()->serverSite().serverSiteId());
    m_stateText = message.state();
    m_localIp = message.localIp();
    m_remoteIp = message.remoteIp();
    // Must come before the branches: on EXITING, onDisconnected() then overwrites this tooltip
    // with the "Disconnected" text.
    updateTooltip();
    if (m_stateText == QLatin1String("CONNECTED")) {
        // An error on the way (a server that did not answer at first) is
        // no reason for its end.
        m_attemptConnected = true;
        m_startFailureTitle.clear();
        m_startFailureText.clear();
        onConnected();
    } else if (m_stateText == QLatin1String("EXITING"))
        onDisconnected();
    else if (m_stateText != QLatin1String("UPDATEINFO"))
        onConnecting();
}

void TrayIcon::error(const VpnFrontendErrorMessage &message)
{
    qDebug() << "TrayIcon::error - " << message.message() << " , " << message.informativeText();
    // An error alone does not end the attempt, so the icon and menu stay unchanged; the text is
    // kept for the end that may follow.
    keepStartFailure(message);
    displayNotifications(message.message(), message.informativeText(), QSystemTrayIcon::Critical);
}

void TrayIcon::fatalError(const VpnFrontendErrorMessage &message)
{
    qDebug() << "TrayIcon::fatalError - " << message.message() << " , "
             << message.informativeText();
    // Has to precede onDisconnected(), which chooses its notice by whether an error was kept.
    keepStartFailure(message);
    displayNotifications(message.message(), message.informativeText(), QSystemTrayIcon::Critical);
    onDisconnected();
}

void TrayIcon::vpnTerminated(const VpnTerminationReport &message)
{
    qDebug() << "TrayIcon::vpnTerminated"
             << " - failed to start flag: " << yesNo(message.isFailedToStart())
             << " - password request flag: " << yesNo(message.isPasswordRequest());
    m_attempt.onEnded();
    onDisconnected();
}

void TrayIcon::dismissFrontendMessage(quint64 messageId)
{
    qDebug() << "TrayIcon::dismissFrontendMessage - id " << messageId;
}

void TrayIcon::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    qDebug() << "TrayIcon::vpnPasswordRequest - authRetry " << message.authRetry();
    // Zero is the first request for credentials; any other value means that a login was already
    // tried and refused.
    if (message.authRetry() != 0)
        notifyUserLoginFailed();
    else
        notifyUserForCredentials();
}

void TrayIcon::byteCount(const ByteCount &message)
{
    qDebug() << "TrayIcon::byteCount";
    m_sentText = message.sentAsText();
    m_receivedText = message.receivedAsText();
    // Byte counts show up only in the CONNECTED tooltip; in other states this rebuilds the short
    // text.
    updateTooltip();
}

void TrayIcon::newConfigDownloaded(const NewConfigDownloadedMessage &)
{
    qDebug() << "TrayIcon::newConfigDownloaded";
    // The message itself is not read, so the global list must already hold the new servers when
    // this event arrives.
    setServerSites(globalServerSiteDetailsLists().serverSites());
}

// Advertisements are only logged here; the tray raises no notification for them.
void TrayIcon::advertisement(const AdvertisementMessage &message)
{
    qDebug() << "TrayIcon::advertisement - Banner: " << message.banner().text();
    qDebug() << "TrayIcon::advertisement - Announcement: " << message.announcement().title();
}

void TrayIcon::setVisible(bool visible)
{
    // Affects the icon only, not a main window, and does not write the stored tray setting.
    m_trayIcon->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_trayIcon->isVisible();
}
