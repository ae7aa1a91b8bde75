/*
 * Compares the default route at each timer tick with the state kept from the tick before, and
 * turns differences into listener calls. The offline flag and the last route are updated before
 * each call. The first route is read at construction, so a change before start() shows up at the
 * first poll.
 */
#include "os/DefaultRouteMonitor.h"

#include "os/DefaultRouteMonitorListener.h"
#include "os/DefaultRouteSource.h"

#include <QDebug>

DefaultRouteMonitor::DefaultRouteMonitor(
    DefaultRouteSource &source, DefaultRouteMonitorListener &listener, int pollIntervalMs)
    : m_source(source),
      m_listener(listener),
      m_pollIntervalMs(pollIntervalMs),
      m_lastRoute(source.getDefaultRoute())
{
    connect(&m_timer, &QTimer::timeout, this, &DefaultRouteMonitor::checkDefaultRoute);
}

void DefaultRouteMonitor::start()
{
    // Starting a running QTimer again would restart its interval, and frequent calls could then
    // put off the poll forever.
    if (!m_timer.isActive())
        m_timer.start(m_pollIntervalMs);
}

void DefaultRouteMonitor::stop()
{
    m_timer.stop();
}

void DefaultRouteMonitor::checkDefaultRoute()
{
    const bool online = m_source.hasDefaultRoute();
    const Route4Entry route = m_source.getDefaultRoute();
    qDebug() << "Network status:" << (online ? "Online" : "Offline");

    if (online) {
        if (m_offline) {
            m_offline = false;
            // Storing the route here keeps the next poll from reporting it as a change.
            m_lastRoute = route;
            m_listener.onDefaultRouteRestored();
        } else if (route != m_lastRoute) {
            qDebug() << "Default route change detected: " << route.toString();
            m_lastRoute = route;
            m_listener.onDefaultRouteChanged();
        }
    } else if (!m_offline) {
        // The state is settled before the listener hears of it: a listener
        // may stop or replace its tunnel, and the monitor with it.
        m_offline = true;
        m_lastRoute = Route4Entry();
        m_listener.onDefaultRouteLost();
    }
}
