#pragma once

#include "protection/LocalDnsJsonRefresh.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Refreshes the local cache while a tunnel is up: a first pass some delay
// after start() (later while the cache is still fresh), then one every
// interval until stop(). Every pass runs on a new refresh that reads the
// cache anew.
class DnsJsonRefreshScheduler : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int defaultIntervalMs = 3600000;

    // No forwarders: the passes resolve from the root servers.
    explicit DnsJsonRefreshScheduler(const QList<QHostAddress> &forwarders = {},
        int intervalMs = defaultIntervalMs, Clock clock = &QDateTime::currentDateTimeUtc);
    ~DnsJsonRefreshScheduler() override;

    void setHostnames(const QStringList &hostnames) { m_hostnames = hostnames; }
    // Arranges the first pass; a pass arranged earlier is replaced.
    void start(unsigned delayMs);
    // Withdraws the arranged pass, stops the hourly one and the pass running.
    void stop();

    // How long after now the first pass runs, for a cache stamped at lastUpdate.
    static qint64 firstPassDelay(
        const QDateTime &now, const QDateTime &lastUpdate, unsigned delayMs, int intervalMs);

private slots:
    void startTimer();
    void startLookUp();
    void onDnslookupfinished();

private:
    void makeRefresh();

    QSharedPointer<LocalDnsJsonRefresh> m_refresh;
    QStringList m_hostnames;
    QTimer m_timer;
    QTimer m_firstPass;
    int m_interval;
    QList<QHostAddress> m_forwarders;
    Clock m_clock;
};
