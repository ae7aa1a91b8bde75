#pragma once

#include <QString>

class ConnectVia;
class QSettings;

// The stored form of an OpenConnect choice in the group "connection-pref". The
// GUI's preferences and the backend's parameters both go through it, so the
// two cannot drift apart. The store must be at the top level.
struct OpenConnectSettingsForm {
    QString serverSiteId;
    const ConnectVia *connectVia;

    // An absent site is "USA-Dallas"; an absent or unknown transport is UDP.
    static OpenConnectSettingsForm read(QSettings &store);
    // Only its two keys; those of other tunnel types stay.
    void write(QSettings &store) const;
};
