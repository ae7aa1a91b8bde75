#pragma once

#include "os/Route4Entry.h"

#include <QObject>
#include <QTimer>

class DefaultRouteMonitorListener;
class DefaultRouteSource;

// Polls the IPv4 default route and tells its listener when it is lost,
// restored or changed. A loss is reported once, however long it lasts, and a
// return after a loss is a restore, never also a change.
class DefaultRouteMonitor : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultPollIntervalMs = 5000;

    // Takes the current default route as the one seen last; polling waits for start().
    DefaultRouteMonitor(DefaultRouteSource &source, DefaultRouteMonitorListener &listener,
        int pollIntervalMs = defaultPollIntervalMs);

    // A running monitor keeps its polling phase.
    void start();
    void stop();

public slots:
    // One poll.
    void checkDefaultRoute();

private:
    DefaultRouteSource &m_source;
    DefaultRouteMonitorListener &m_listener;
    QTimer m_timer;
    int m_pollIntervalMs;
    Route4Entry m_lastRoute;
    bool m_offline = false;
};
