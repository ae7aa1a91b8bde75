#pragma once

#include "settings/Settings.h"

#include <functional>

class GuiServerFilter;
class GuiServerSitesOrder;
class QWindow;

// The user interface's view of the settings store: window geometry, the tray
// and what it changes, themes, warnings and the GUI's own schema version.
class GuiSettings : public Settings {
public:
    using Settings::Settings;

    // Who answers whether a system tray exists: the GUI hands in QSystemTrayIcon's
    // answer, tests a fake; until then there is none.
    using TrayProbe = std::function<bool()>;
    static void setSystemTrayProbe(const TrayProbe &probe);

    bool rememberWindowGeometry() const;
    void setRememberWindowGeometry(bool remember);
    // The main window's geometry and state as the window saves them
    // (saveGeometry, saveState); empty when nothing is stored.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray &geometry);
    QByteArray windowState() const;
    void setWindowState(const QByteArray &state);
    void saveQmlWindowGeometry(const QWindow &window);
    // A geometry that is missing or unreadable leaves the window's own.
    void restoreQmlWindowGeometry(QWindow &window) const;

    bool pixelRatioToggle() const;
    void setPixelRatioToggle(bool enabled);

    // False without a system tray, whatever is stored; the should... getters
    // follow it, the plain getters serve the settings dialog.
    bool isTrayIconEnabled() const;
    void setTrayIconEnabled(bool enabled);
    bool startMinimized() const;
    bool shouldStartMinimized() const;
    void setStartMinimized(bool enabled);
    bool minimizeOnConnect() const;
    bool shouldMinimizeOnConnect() const;
    void setMinimizeOnConnect(bool enabled);
    bool minimizeToTray() const;
    bool shouldMinimizeToTray() const;
    void setMinimizeToTray(bool enabled);
    bool closeToTray() const;
    bool shouldCloseToTray() const;
    void setCloseToTray(bool enabled);
    bool displayNotifications() const;
    bool shouldDisplayNotifications() const;
    void setDisplayNotifications(bool enabled);
    int showTrayTheme() const;
    void setShowTrayTheme(int theme);

    bool showLogToFileWarning() const;
    void setShowLogToFileWarning(bool show);
    bool isStillActiveWarningEnabled() const;
    void setStillActiveWarningEnabled(bool enabled);
    bool isDisconnectWarningSetInPreference() const;
    void setDisconnectWarningSetInPreference(bool enabled);
    int settingsDialogCurrentTabIndex() const;
    void setSettingsDialogCurrentTabIndex(int index);
    bool hideFromDock() const;
    void setHideFromDock(bool hide);
    bool isAccessibilityEnabled() const;
    void setAccessibilityEnabled(bool enabled);
    // 1 classic, 2 modern; accessibility always gets the classic theme.
    int showTheme() const;
    void setShowTheme(int theme);
    void setWindowsOpenGLSupported(bool supported);
    bool hideAdvertisements() const;
    void setHideAdvertisements(bool hide);

    // A document shipped in the doc directory beside the executable's.
    static QString docFileUrl(const QString &fileName);

    // The server list's filter (group "serversiteFilter") and order (its label).
    void setServerSiteFilter(const GuiServerFilter &filter);
    GuiServerFilter serverSiteFilter();
    void setServerSitesOrder(const GuiServerSitesOrder *order);
    // Custom First when nothing or an unknown label is stored.
    GuiServerSitesOrder *serverSitesOrder();

    // Brings the GUI keys up to the current "guiSettingVersion".
    void migrate();
};
