#include "dialogs/AppearanceSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void AppearanceSettingsSection::init(QCheckBox *hideFromDock, QCheckBox *dpiScaling,
    QCheckBox *rememberWindowGeometry, QLabel *qmlThemeOption, QComboBox *themeOptionBox,
    QLabel *trayThemeOption, QCheckBox *accessibility, QCheckBox *hideAdvertisements,
    QCheckBox *enableTrayIcon, QCheckBox *startMinimized, QCheckBox *minimizeOnConnect,
    QCheckBox *closeToTray, QCheckBox *minimizeToTray, QCheckBox *displayNotifications,
    QCheckBox *disconnectNotification, QComboBox *trayIconTheme, QWidget *minimizeToTray_widget)
{
    m_hideFromDock = hideFromDock;
    m_dpiScaling = dpiScaling;
    m_rememberWindowGeometry = rememberWindowGeometry;
    m_qmlThemeOption = qmlThemeOption;
    m_themeOptionBox = themeOptionBox;
    m_trayThemeOption = trayThemeOption;
    m_accessibility = accessibility;
    m_hideAdvertisements = hideAdvertisements;
    m_enableTrayIcon = enableTrayIcon;
    m_startMinimized = startMinimized;
    m_minimizeOnConnect = minimizeOnConnect;
    m_closeToTray = closeToTray;
    m_minimizeToTray = minimizeToTray;
    m_displayNotifications = displayNotifications;
    m_disconnectNotification = disconnectNotification;
    m_trayIconTheme = trayIconTheme;
    m_minimizeToTray_widget = minimizeToTray_widget;
}

void AppearanceSettingsSection::load(GuiSettings &)
{
    notBuiltYet("AppearanceSettingsSection::load");
}

void AppearanceSettingsSection::save(GuiSettings &)
{
    notBuiltYet("AppearanceSettingsSection::save");
}

void AppearanceSettingsSection::onTrayIconStateChanged(int)
{
    notBuiltYet("AppearanceSettingsSection::onTrayIconStateChanged");
}

void AppearanceSettingsSection::onDisplayNotificationsStateChanged(int)
{
    notBuiltYet("AppearanceSettingsSection::onDisplayNotificationsStateChanged");
}

void AppearanceSettingsSection::onAccessibilityStateChanged(int)
{
    notBuiltYet("AppearanceSettingsSection::onAccessibilityStateChanged");
}
