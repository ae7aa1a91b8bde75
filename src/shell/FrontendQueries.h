#pragma once

#include "messaging/VpnFrontendDispatcher.h"

#include <QSharedPointer>
#include <functional>

// Queries over the frontends registered with a dispatcher, by type. An entry
// whose cast fails is skipped.

// Calls the function for every frontend of the type, in list order. The list
// is read again before each step, so a function that removes frontends ends
// the walk at the new length; the frontend it runs for stays alive until it
// returns.
template<typename T>
void forEachFrontendOfType(
    VpnFrontendDispatcher *dispatcher, const std::function<void(T *)> &function)
{
    for (int i = 0; i < dispatcher->frontends().size(); ++i) {
        const QSharedPointer<VpnFrontend> held = dispatcher->frontends().at(i);
        if (T *frontend = dynamic_cast<T *>(held.data()))
            function(frontend);
    }
}

// True when every registered frontend is a Daemon, also for none.
bool hasOnlyDaemonFrontends(VpnFrontendDispatcher *dispatcher);
// Whether the first tray icon is visible; false without one.
bool isTrayIconVisible(VpnFrontendDispatcher *dispatcher);
void setTrayIconsVisible(VpnFrontendDispatcher *dispatcher, bool visible);
// Unregisters every main window; one held only by the dispatcher is deleted on
// the next turn of the event loop.
void removeMainWindowFrontends(VpnFrontendDispatcher *dispatcher);
