/*
 * Sorts a dispatcher's registered frontends at run time by the base classes their objects have,
 * found with dynamic_cast, and not by any stored flag.
 */
#include "shell/FrontendQueries.h"

#include "shell/Daemon.h"
#include "shell/TrayIcon.h"

#include <QMainWindow>

bool hasOnlyDaemonFrontends(VpnFrontendDispatcher *dispatcher)
{
    for (const QSharedPointer<VpnFrontend> &frontend : dispatcher->frontends()) {
        // A cross cast to a second base beside VpnFrontend. Only type and registration count, so a
        // frontend that is merely hidden still makes the answer false, which keeps the callers
        // from quitting.
        if (!dynamic_cast<Daemon *>(frontend.data()))
            return false;
    }
    return true;
}

void removeMainWindowFrontends(VpnFrontendDispatcher *dispatcher)
{
    // A copy, since each removal changes the list.
    const QList<QSharedPointer<VpnFrontend>> frontends = dispatcher->frontends();
    for (const QSharedPointer<VpnFrontend> &frontend : frontends) {
        if (dynamic_cast<QMainWindow *>(frontend.data()))
            dispatcher->removeFrontend(frontend.data());
    }
}

bool isTrayIconVisible(VpnFrontendDispatcher *dispatcher)
{
    for (const QSharedPointer<VpnFrontend> &frontend : dispatcher->frontends()) {
        if (dynamic_cast<TrayIcon *>(frontend.data()))
            return frontend->isVisible();
    }
    return false;
}

void setTrayIconsVisible(VpnFrontendDispatcher *dispatcher, bool visible)
{
    forEachFrontendOfType<TrayIcon>(
        dispatcher, [visible](TrayIcon *tray) { tray->setVisible(visible); });
}
