/*
 * Moves the window, tray and theme options between their widgets and the GUI settings, and greys
 * out options that depend on another one. init stores the borrowed widgets, load fills them and
 * sets the dependent states, and save reads them all back. Between load and save the state
 * handlers keep the dependent widgets in step with the tray icon, notification and accessibility
 * boxes. Disabling an option leaves its value alone, so save still writes it.
 */
#include "dialogs/AppearanceSettingsSection.h"

#include "gui/GuiPreference.h"
#include "gui/GuiTrayPreference.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSystemTrayIcon>

namespace {

// The captions are separate labels that are recoloured and not disabled, so these two sheets make
// them match the state of the combo box they belong to.
const QString availableCaption = QStringLiteral("QLabel { color : white; }");
const QString unavailableCaption = QStringLiteral("QLabel { color : grey; }");

} // namespace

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
    // There is no dock on Linux.
    m_hideFromDock->hide();
    m_dpiScaling->show();
}

void AppearanceSettingsSection::load(GuiSettings &guiSettings)
{
    // The box can no longer be clicked but still takes the stored tick below, so save writes the
    // stored value back instead of turning the icon off.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        m_enableTrayIcon->setEnabled(false);
        m_enableTrayIcon->setToolTip(QCoreApplication::translate(
            "SettingsWidget", "System tray is not available on your platform."));
    }
    const bool trayIconEnabled = guiSettings.isTrayIconEnabled();
    m_enableTrayIcon->setChecked(trayIconEnabled);
    // Called directly, because setChecked signals only a real change: a box that already had the
    // stored tick would leave its dependents as they were. The notification value comes from the
    // settings, as its box is not filled yet.
    setTrayOptionsEnabled(trayIconEnabled, guiSettings.displayNotifications());

    m_startMinimized->setChecked(guiSettings.startMinimized());
    m_minimizeOnConnect->setChecked(guiSettings.minimizeOnConnect());
    m_closeToTray->setChecked(guiSettings.closeToTray());
    m_minimizeToTray->setChecked(guiSettings.minimizeToTray());
    m_displayNotifications->setChecked(guiSettings.displayNotifications());
    m_disconnectNotification->setChecked(guiSettings.isDisconnectWarningSetInPreference());

    m_trayIconTheme->clear();
    // Each entry carries its preference as item data, which is what save reads; the text serves
    // for display and for finding the stored entry.
    for (const int value : { 1, 2 }) {
        const GuiTrayPreference preference(value);
        m_trayIconTheme->addItem(preference.toString(), QVariant::fromValue(preference));
    }
    // In a combo box that is not editable, a text without a matching entry changes nothing, so the
    // first entry stays current after the refill.
    m_trayIconTheme->setCurrentText(GuiTrayPreference(guiSettings.showTrayTheme()).toString());

    m_dpiScaling->setChecked(guiSettings.pixelRatioToggle());
    m_rememberWindowGeometry->setChecked(guiSettings.rememberWindowGeometry());
    // Hidden by init but still filled, so that save writes the stored value back and not the
    // initial tick of the form.
    m_hideFromDock->setChecked(guiSettings.hideFromDock());

    m_themeOptionBox->clear();
    for (const int value : { 1, 2 }) {
        const GuiPreference preference(value);
        m_themeOptionBox->addItem(preference.toString(), QVariant::fromValue(preference));
    }
    m_themeOptionBox->setCurrentText(GuiPreference(guiSettings.showTheme()).toString());

    const bool accessibilityEnabled = guiSettings.isAccessibilityEnabled();
    m_accessibility->setChecked(accessibilityEnabled);
    // Set directly for the same reason as the tray options: an unchanged tick sends no signal.
    setAccessibilityMode(accessibilityEnabled);
    m_hideAdvertisements->setChecked(guiSettings.hideAdvertisements());
}

void AppearanceSettingsSection::save(GuiSettings &guiSettings)
{
    guiSettings.setTrayIconEnabled(m_enableTrayIcon->isChecked());
    guiSettings.setStartMinimized(m_startMinimized->isChecked());
    guiSettings.setMinimizeOnConnect(m_minimizeOnConnect->isChecked());
    guiSettings.setCloseToTray(m_closeToTray->isChecked());
    guiSettings.setMinimizeToTray(m_minimizeToTray->isChecked());
    guiSettings.setDisplayNotifications(m_displayNotifications->isChecked());
    guiSettings.setDisconnectWarningSetInPreference(m_disconnectNotification->isChecked());
    // Relies on load having filled the box. With no current entry the item data is invalid, and
    // the value would be that of a default-constructed preference.
    guiSettings.setShowTrayTheme(m_trayIconTheme->currentData().value<GuiTrayPreference>().value());
    guiSettings.setPixelRatioToggle(m_dpiScaling->isChecked());
    guiSettings.setRememberWindowGeometry(m_rememberWindowGeometry->isChecked());
    guiSettings.setHideFromDock(m_hideFromDock->isChecked());
    guiSettings.setShowTheme(m_themeOptionBox->currentData().value<GuiPreference>().value());
    guiSettings.setAccessibilityEnabled(m_accessibility->isChecked());
    guiSettings.setHideAdvertisements(m_hideAdvertisements->isChecked());
}

void AppearanceSettingsSection::onTrayIconStateChanged(int state)
{
    // A partly checked box is neither on nor off, so the dependent options keep their state.
    // Otherwise the notification tick is read from the widget, which may differ from the stored
    // one by now.
    if (state == Qt::PartiallyChecked)
        return;
    setTrayOptionsEnabled(state == Qt::Checked, m_displayNotifications->isChecked());
}

void AppearanceSettingsSection::onDisplayNotificationsStateChanged(int state)
{
    // With the tray icon off, the notifications box is disabled and the warning box has to stay
    // disabled too. Without this test, load ticking the notifications box for a stored true would
    // enable the warning again.
    if (!m_displayNotifications->isEnabled() || state == Qt::PartiallyChecked)
        return;
    m_disconnectNotification->setEnabled(state == Qt::Checked);
}

void AppearanceSettingsSection::onAccessibilityStateChanged(int state)
{
    if (state != Qt::PartiallyChecked)
        setAccessibilityMode(state == Qt::Checked);
}

void AppearanceSettingsSection::setAccessibilityMode(bool on)
{
    m_qmlThemeOption->setStyleSheet(on ? unavailableCaption : availableCaption);
    // Only the choice is locked. The current theme entry stays selected, so it is still saved and
    // is there again when accessibility is turned off.
    m_themeOptionBox->setEnabled(!on);
}

void AppearanceSettingsSection::setTrayOptionsEnabled(bool enabled, bool notificationsOn)
{
    for (QCheckBox *option : { m_startMinimized, m_minimizeOnConnect, m_closeToTray,
             m_minimizeToTray, m_displayNotifications })
        option->setEnabled(enabled);
    // Needs both conditions: tray on with notifications off leaves the warning disabled, and tray
    // off disables it whatever the notifications tick says. No ticks are changed here, so earlier
    // choices reappear when the tray icon is turned on again.
    m_disconnectNotification->setEnabled(enabled && notificationsOn);
    m_trayThemeOption->setStyleSheet(enabled ? availableCaption : unavailableCaption);
    m_trayIconTheme->setEnabled(enabled);
}
