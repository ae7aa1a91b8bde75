#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// One /32 route that keeps a host outside the tunnel, as laid.
struct RecordedHostRoute {
    QHostAddress destination;
    QHostAddress gateway;
    QString device;

    bool operator==(const RecordedHostRoute &other) const
    {
        return destination == other.destination && gateway == other.gateway
            && device == other.device;
    }
};

// Where the host routes this process lays are written down before they are
// laid, so that a later run can take them back after a crash: the process
// that laid them may be gone without a word.
class HostRouteRecord {
public:
    virtual ~HostRouteRecord() = default;

    // Replaces a record of the same destination. False, with why, when the
    // record could not be written: the route must then not be laid.
    virtual bool add(const RecordedHostRoute &route, QString *problem) = 0;
    virtual void remove(const QHostAddress &destination) = 0;
    // The well-formed records (IPv4 destination and gateway, a link name);
    // anything else found is logged and left out.
    virtual QList<RecordedHostRoute> routes() = 0;
    // Forgets every record, well-formed or not.
    virtual void clear() = 0;
};

// Remembers nothing: for OS layers that keep no record.
class NullHostRouteRecord : public HostRouteRecord {
public:
    bool add(const RecordedHostRoute &, QString *) override { return true; }
    void remove(const QHostAddress &) override { }
    QList<RecordedHostRoute> routes() override { return {}; }
    void clear() override { }
};
