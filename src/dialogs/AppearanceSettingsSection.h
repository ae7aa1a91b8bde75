#pragma once

class GuiSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

// The settings section of the window, tray and theme options: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class AppearanceSettingsSection {
public:
    void init(QCheckBox *hideFromDock, QCheckBox *dpiScaling, QCheckBox *rememberWindowGeometry,
        QLabel *qmlThemeOption, QComboBox *themeOptionBox, QLabel *trayThemeOption,
        QCheckBox *accessibility, QCheckBox *hideAdvertisements, QCheckBox *enableTrayIcon,
        QCheckBox *startMinimized, QCheckBox *minimizeOnConnect, QCheckBox *closeToTray,
        QCheckBox *minimizeToTray, QCheckBox *displayNotifications,
        QCheckBox *disconnectNotification, QComboBox *trayIconTheme,
        QWidget *minimizeToTray_widget);
    void load(GuiSettings &guiSettings);
    void save(GuiSettings &guiSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void onTrayIconStateChanged(int state);
    void onDisplayNotificationsStateChanged(int state);
    void onAccessibilityStateChanged(int state);
    // Greys the window theme choice while accessibility forces the classic one.
    void setAccessibilityMode(bool on);

private:
    // The tray-dependent options follow the tray icon; the disconnect warning
    // also needs notifications.
    void setTrayOptionsEnabled(bool enabled, bool notificationsOn);

    QCheckBox *m_hideFromDock = nullptr;
    QCheckBox *m_dpiScaling = nullptr;
    QCheckBox *m_rememberWindowGeometry = nullptr;
    QLabel *m_qmlThemeOption = nullptr;
    QComboBox *m_themeOptionBox = nullptr;
    QLabel *m_trayThemeOption = nullptr;
    QCheckBox *m_accessibility = nullptr;
    QCheckBox *m_hideAdvertisements = nullptr;
    QCheckBox *m_enableTrayIcon = nullptr;
    QCheckBox *m_startMinimized = nullptr;
    QCheckBox *m_minimizeOnConnect = nullptr;
    QCheckBox *m_closeToTray = nullptr;
    QCheckBox *m_minimizeToTray = nullptr;
    QCheckBox *m_displayNotifications = nullptr;
    QCheckBox *m_disconnectNotification = nullptr;
    QComboBox *m_trayIconTheme = nullptr;
    QWidget *m_minimizeToTray_widget = nullptr;
};
