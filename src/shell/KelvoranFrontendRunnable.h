#pragma once

#include "base/AbstractRunnable.h"
#include "model/GeoLocation.h"
#include "settings/UserStatistics.h"

#include <QObject>
#include <functional>

class DnsStack;
class KelvoranAPIClient;
class LifeCycleClient;
class MessagePassingClient;
class OsAbstraction;
class QMainWindow;
class QmlMainWindow;
class SecureNetworkAccessManager;
class VpnBackend;
class WebConfigSource;
class WhatIsMyIp;
class WhatIsMyLocation;

// The graphical client on a messaging client: registers the quit closer, the
// daemon frontend, the tray icon and the main window, shows the one-time
// notices, starts the automatic connection and runs the event loop. The
// dispatcher's frontend list is the only register of windows and tray icons.
// Everything handed in is borrowed and must outlive run().
class KelvoranFrontendRunnable : public QObject, public AbstractRunnable {
    Q_OBJECT

public:
    KelvoranFrontendRunnable(MessagePassingClient *client, OsAbstraction *os, DnsStack *dnsStack,
        SecureNetworkAccessManager *networkManager, LifeCycleClient *lifeCycleClient,
        WebConfigSource *webConfigSource, WhatIsMyLocation *whatIsMyLocation,
        WhatIsMyIp *whatIsMyIp, KelvoranAPIClient *apiClient);

    void enableMultiWindow() { m_multiWindow = true; }
    int run() override;

    void createTrayIcon();
    void createNewMainWindow();
    void autoConnect(VpnBackend *backend, OsAbstraction *os);
    // Closes every open modal widget, so that none outlives the window it
    // belongs to. One that refuses to close is left after a few attempts.
    static void closeModalWidgets();
    static constexpr int maxModalCloseAttempts = 10;
    static std::function<void(QMainWindow *)> getMainWindowRaiserFunction();
    static std::function<bool(const QMainWindow *)> getMainWindowIsVisibleCheckerFunction();

public slots:
    void onExitApplication();

private slots:
    void showMainWindow();
    void toggleMainWindowVisibility();
    void detachQmlWindow(QmlMainWindow *mainWindow);
    void detachMainWindowToTrayQml(QmlMainWindow *mainWindow);
    void detachTrayIcon();
    void updateMyLocation(GeoLocation geoLocation);
    void showTrayIcon();
    void hideTrayIcon();
    void closeQmlAndCreateNewWindow(QmlMainWindow *mainWindow);

private:
    // The last window goes: the closers' quit path, with its question.
    void askAndExit(QmlMainWindow *mainWindow);

    UserStatistics::Map *m_statistics;
    MessagePassingClient *m_client;
    OsAbstraction *m_os;
    DnsStack *m_dnsStack;
    SecureNetworkAccessManager *m_networkManager;
    LifeCycleClient *m_lifeCycleClient;
    WebConfigSource *m_webConfigSource;
    WhatIsMyLocation *m_whatIsMyLocation;
    WhatIsMyIp *m_whatIsMyIp;
    KelvoranAPIClient *m_apiClient;
    bool m_multiWindow = false;
};
