/*
 * Reads and writes the options of the user interface as keys of one settings store, with most
 * defaults supplied at the moment of reading instead of being written in advance. Options that
 * depend on the tray icon have two getters: the plain one returns the stored wish, and the
 * "should" one also requires isTrayIconEnabled(), which asks a replaceable probe before it looks
 * at the store. The filter and order of the server list are handed to their own classes. A
 * migration loop brings an older store up to the current version one step at a time.
 */
#include "settings/GuiSettings.h"

#include "base/InstalledFiles.h"
#include "model/GuiServerFilter.h"
#include "settings/GuiServerSitesOrder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRect>
#include <QWindow>

namespace {

// A function-local static is ready at its first use, even during the static initialisation of
// another source file. Until setSystemTrayProbe() replaces it, the probe reports no tray, so
// isTrayIconEnabled() and the getters built on it answer false.
GuiSettings::TrayProbe &trayProbe()
{
    static GuiSettings::TrayProbe probe = [] { return false; };
    return probe;
}

// This pair holds byte arrays, while the QML pair below holds a rectangle and a state number, so
// the two cannot share keys.
const QString windowGeometryKey = QStringLiteral("window-geometry");
const QString windowStateKey = QStringLiteral("window-state");
const QString qmlWindowGeometryKey = QStringLiteral("qml-window-geometry");
const QString qmlWindowStateKey = QStringLiteral("qml-window-state");
const QString trayIconEnabledKey = QStringLiteral("tray-icon-enabled");
const QString startMinimizedKey = QStringLiteral("start-minimized");
const QString minimizeOnConnectKey = QStringLiteral("minimize-on-connect");
const QString minimizeToTrayKey = QStringLiteral("minimize-to-tray");
const QString closeToTrayKey = QStringLiteral("close-to-tray");
const QString displayNotificationsKey = QStringLiteral("display-notifications");
const QString showThemeKey = QStringLiteral("showTheme");
const QString accessibilityKey = QStringLiteral("accessibility-enabled");
const QString guiSettingVersionKey = QStringLiteral("guiSettingVersion");

// These numbers are what the store holds, so renumbering them would change the meaning of themes
// already saved.
constexpr int classicTheme = 1;
constexpr int modernTheme = 2;

} // namespace

void GuiSettings::setSystemTrayProbe(const TrayProbe &probe)
{
    trayProbe() = probe;
}

bool GuiSettings::rememberWindowGeometry() const
{
    return boolValue(QStringLiteral("remember-window-geometry"), false);
}

void GuiSettings::setRememberWindowGeometry(bool remember)
{
    store().setValue(QStringLiteral("remember-window-geometry"), remember);
}

QByteArray GuiSettings::windowGeometry() const
{
    return store().value(windowGeometryKey).toByteArray();
}

void GuiSettings::setWindowGeometry(const QByteArray &geometry)
{
    store().setValue(windowGeometryKey, geometry);
}

QByteArray GuiSettings::windowState() const
{
    return store().value(windowStateKey).toByteArray();
}

void GuiSettings::setWindowState(const QByteArray &state)
{
    store().setValue(windowStateKey, state);
}

void GuiSettings::saveQmlWindowGeometry(const QWindow &window)
{
    store().setValue(qmlWindowGeometryKey, window.geometry());
    // Stored as a plain number, which restoreQmlWindowGeometry() checks against the states it
    // knows before casting it back.
    store().setValue(qmlWindowStateKey, int(window.windowState()));
}

void GuiSettings::restoreQmlWindowGeometry(QWindow &window) const
{
    // Without a readable geometry the window keeps its own: an empty one
    // would shrink it to its minimum in the corner of the screen.
    QVariant geometry = store().value(qmlWindowGeometryKey);
    // convert() changes the variant in place and returns false when it holds nothing that can
    // become a rectangle, so it has to run before toRect() is relied on. With a missing key the
    // variant is invalid and neither branch runs.
    if (geometry.isValid() && !geometry.convert(QMetaType::QRect))
        qDebug() << "GuiSettings: the stored QML window geometry is unreadable";
    else if (geometry.isValid())
        window.setGeometry(geometry.toRect());

    int state = intValue(qmlWindowStateKey, Qt::WindowNoState);
    // Each state is compared by name because the valid numbers have a gap: 2 is maximized and 4 is
    // full screen, so a stored 3 would pass a range test but is replaced by the normal state here.
    if (state != Qt::WindowNoState && state != Qt::WindowMinimized && state != Qt::WindowMaximized
        && state != Qt::WindowFullScreen) {
        qDebug() << "GuiSettings: the stored QML window state" << state << "is no window state";
        state = Qt::WindowNoState;
    }
    // Applied even when no geometry was restored, since the two keys are read independently, and
    // after the geometry, so that the state is the last thing set.
    window.setWindowState(Qt::WindowState(state));
}

bool GuiSettings::pixelRatioToggle() const
{
    return boolValue(QStringLiteral("pixel-ratio-toggle"), false);
}

void GuiSettings::setPixelRatioToggle(bool enabled)
{
    store().setValue(QStringLiteral("pixel-ratio-toggle"), enabled);
}

bool GuiSettings::isTrayIconEnabled() const
{
    // Asked on every call, so the answer follows a tray that appears or goes away while the
    // program runs. The stored wish is left alone and counts again once the tray is back.
    if (!trayProbe()())
        return false;
    return boolValue(trayIconEnabledKey, false);
}

// The wish is stored even when there is no tray, so isTrayIconEnabled() can still answer false
// right after true was set.
void GuiSettings::setTrayIconEnabled(bool enabled)
{
    store().setValue(trayIconEnabledKey, enabled);
}

bool GuiSettings::startMinimized() const
{
    return boolValue(startMinimizedKey, false);
}

bool GuiSettings::shouldStartMinimized() const
{
    // With the option stored as true and the tray icon off, this gives false while
    // startMinimized() still gives true. The other "should" getters combine their values in the
    // same way.
    return isTrayIconEnabled() && startMinimized();
}

void GuiSettings::setStartMinimized(bool enabled)
{
    store().setValue(startMinimizedKey, enabled);
}

bool GuiSettings::minimizeOnConnect() const
{
    return boolValue(minimizeOnConnectKey, false);
}

bool GuiSettings::shouldMinimizeOnConnect() const
{
    return isTrayIconEnabled() && minimizeOnConnect();
}

void GuiSettings::setMinimizeOnConnect(bool enabled)
{
    store().setValue(minimizeOnConnectKey, enabled);
}

bool GuiSettings::minimizeToTray() const
{
    return boolValue(minimizeToTrayKey, false);
}

bool GuiSettings::shouldMinimizeToTray() const
{
    return isTrayIconEnabled() && minimizeToTray();
}

void GuiSettings::setMinimizeToTray(bool enabled)
{
    store().setValue(minimizeToTrayKey, enabled);
}

bool GuiSettings::closeToTray() const
{
    return boolValue(closeToTrayKey, false);
}

bool GuiSettings::shouldCloseToTray() const
{
    return isTrayIconEnabled() && closeToTray();
}

void GuiSettings::setCloseToTray(bool enabled)
{
    store().setValue(closeToTrayKey, enabled);
}

bool GuiSettings::displayNotifications() const
{
    // Unlike the other options tied to the tray, this one is on by default, so turning on the tray
    // icon is enough for shouldDisplayNotifications() to answer true.
    return boolValue(displayNotificationsKey, true);
}

bool GuiSettings::shouldDisplayNotifications() const
{
    return isTrayIconEnabled() && displayNotifications();
}

void GuiSettings::setDisplayNotifications(bool enabled)
{
    store().setValue(displayNotificationsKey, enabled);
}

int GuiSettings::showTrayTheme() const
{
    // The accessibility option has no influence here, unlike in showTheme().
    return intValue(QStringLiteral("showTrayTheme"), 2);
}

void GuiSettings::setShowTrayTheme(int theme)
{
    store().setValue(QStringLiteral("showTrayTheme"), theme);
}

bool GuiSettings::showLogToFileWarning() const
{
    // A missing key counts as on, here and for the next two warnings, so each stays on until false
    // is stored for it.
    return boolValue(QStringLiteral("showLogToFileWarning"), true);
}

void GuiSettings::setShowLogToFileWarning(bool show)
{
    store().setValue(QStringLiteral("showLogToFileWarning"), show);
}

bool GuiSettings::isStillActiveWarningEnabled() const
{
    return boolValue(QStringLiteral("stillActiveWarningEnable"), true);
}

void GuiSettings::setStillActiveWarningEnabled(bool enabled)
{
    store().setValue(QStringLiteral("stillActiveWarningEnable"), enabled);
}

bool GuiSettings::isDisconnectWarningSetInPreference() const
{
    return boolValue(QStringLiteral("isDisconnectWarningSetInPreference"), true);
}

void GuiSettings::setDisconnectWarningSetInPreference(bool enabled)
{
    store().setValue(QStringLiteral("isDisconnectWarningSetInPreference"), enabled);
}

int GuiSettings::settingsDialogCurrentTabIndex() const
{
    return intValue(QStringLiteral("settings-dialog-current-tab-index"), 0);
}

void GuiSettings::setSettingsDialogCurrentTabIndex(int index)
{
    store().setValue(QStringLiteral("settings-dialog-current-tab-index"), index);
}

bool GuiSettings::hideFromDock() const
{
    return boolValue(QStringLiteral("hide-from-dock"), false);
}

void GuiSettings::setHideFromDock(bool hide)
{
    store().setValue(QStringLiteral("hide-from-dock"), hide);
}

bool GuiSettings::isAccessibilityEnabled() const
{
    return boolValue(accessibilityKey, false);
}

void GuiSettings::setAccessibilityEnabled(bool enabled)
{
    store().setValue(accessibilityKey, enabled);
}

int GuiSettings::showTheme() const
{
    // Accessibility overrides the stored theme without changing it: with 2 stored the result is 1
    // while the option is on, and 2 again once it is off.
    if (isAccessibilityEnabled())
        return classicTheme;
    return intValue(showThemeKey, modernTheme);
}

// While accessibility is on the new theme is stored, but showTheme() keeps returning the classic
// one.
void GuiSettings::setShowTheme(int theme)
{
    store().setValue(showThemeKey, theme);
}

void GuiSettings::setWindowsOpenGLSupported(bool supported)
{
    store().setValue(QStringLiteral("windowsOpenGLSupported"), supported);
}

bool GuiSettings::hideAdvertisements() const
{
    // Hiding is the default, so this turns false only after false has been stored.
    return boolValue(QStringLiteral("hide-advertisements"), true);
}

void GuiSettings::setHideAdvertisements(bool hide)
{
    store().setValue(QStringLiteral("hide-advertisements"), hide);
}

QString GuiSettings::docFileUrl(const QString &fileName)
{
    // Needs a living QCoreApplication, because the path starts from the directory of the running
    // executable.
    return QStringLiteral("file:///") + QCoreApplication::applicationDirPath() + '/'
        + QLatin1String(InstalledFiles::documentDirectory) + '/' + fileName;
}

void GuiSettings::migrate()
{
    // Each pass reads the version again and performs one step, so an old store walks through the
    // cases in turn. A new step needs a case that writes the next number; a case that left the
    // version unchanged would repeat forever.
    for (;;) {
        int version = 0;
        {
            // The braces end this scope object right after the read, so the steps in the switch
            // run without it and have to open their own, as the write of the version does.
            TopLevelScope topLevel(store());
            // A store without a version counts as version 1, so a new store takes the first step
            // too.
            version = intValue(guiSettingVersionKey, 1);
        }
        switch (version) {
        case 1:
            // Removed before the new version is written: if the program stops in between, the next
            // run repeats the step, and removing a key that is already gone does nothing.
            store().remove(QStringLiteral("enableQmlGui"));
            qDebug().nospace() << "GuiSettingVersion updated to version " << 2;
            {
                TopLevelScope topLevel(store());
                store().setValue(guiSettingVersionKey, 2);
            }
            break;
        // A version without a case ends the loop: 2 stops here, and a higher number is left as it
        // is.
        default:
            return;
        }
    }
}

void GuiSettings::setServerSiteFilter(const GuiServerFilter &filter)
{
    filter.save(store());
}

GuiServerFilter GuiSettings::serverSiteFilter()
{
    return GuiServerFilter::load(store());
}

void GuiSettings::setServerSitesOrder(const GuiServerSitesOrder *order)
{
    // The order must not be null. Its translated label is what gets stored.
    order->save(store());
}

GuiServerSitesOrder *GuiSettings::serverSitesOrder()
{
    // The result is not null, since an unknown label gives a default order, and it must not be
    // deleted. Loading passes through ProximityOrder::instance(), which builds another GuiSettings
    // to read the location, so a GuiSettings constructor must not call this method.
    return GuiServerSitesOrder::load(store());
}
