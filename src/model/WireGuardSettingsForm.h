#pragma once

#include <QString>

class QSettings;

// The stored form of a WireGuard choice in the group "connection-pref". The
// GUI's preferences and the backend's parameters both go through it, so the
// two cannot drift apart. The store must be at the top level.
struct WireGuardSettingsForm {
    QString serverSiteId;
    int port;

    // An absent site is "USA-Dallas"; an absent port is 0.
    static WireGuardSettingsForm read(QSettings &store);
    // Only its two keys; those of other tunnel types stay. The port goes under
    // the "port" an OpenVPN choice uses too, so the last one saved wins.
    void write(QSettings &store) const;
};
