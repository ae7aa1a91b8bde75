#pragma once

#include "os/HostRouteRecord.h"

// The host-route record in root's state: one line per route,
// "<destination>/32 via <gateway> dev <device>". Root deletes what it names,
// so it lives where only root writes; only IPv4 /32 destinations through an
// IPv4 gateway on a valid link name are read back.
class SavedHostRoutes : public HostRouteRecord {
public:
    bool add(const RecordedHostRoute &route, QString *problem) override;
    void remove(const QHostAddress &destination) override;
    QList<RecordedHostRoute> routes() override;
    void clear() override;

private:
    class Store;
};
