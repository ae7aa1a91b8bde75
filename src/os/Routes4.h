#pragma once

#include "os/Route4Entry.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <exception>

// Thrown by Routes4 when asked for an entry it does not have.
class Routes4Exception : public std::exception {
public:
    Routes4Exception(const QString &operation, const QString &info);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// An ordered list of IPv4 routes, in the kernel's order until sorted.
class Routes4 {
public:
    Routes4() = default;
    // Logs every entry, so each look at the routing table leaves a trace.
    explicit Routes4(const QList<Route4Entry> &entries);

    QList<Route4Entry> entries() const { return m_entries; }

    bool hasDefaultRoute() const;
    void keepOnlyDefaultRoutes();
    // Stable: among equal metrics the kernel's order decides.
    void sortByMetric();

    Route4Entry getFirstRoute() const;
    QHostAddress getFirstGateway() const;
    QString getFirstInterfaceName() const;

private:
    QList<Route4Entry> m_entries;
};
