#pragma once

#include "os/HostRouteRecord.h"

// The host-route record in the user's settings file: one text per route,
// "<destination>/32 via <gateway> dev <device>", in the list under the
// top-level key "host-routes", which a settings reset keeps. The file belongs
// to the user, so a root clean-up trusts no entry: only IPv4 /32
// destinations through an IPv4 gateway on a valid link name are read back.
class SavedHostRoutes : public HostRouteRecord {
public:
    void add(const RecordedHostRoute &route) override;
    void remove(const QHostAddress &destination) override;
    QList<RecordedHostRoute> routes() override;
    void clear() override;

private:
    class Store;
};
