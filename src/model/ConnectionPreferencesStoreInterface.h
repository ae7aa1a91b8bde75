#pragma once

#include <QSharedPointer>
#include <functional>

class ConnectionPreferences;
class QSettings;
class TunnelType;

// What the connection choice asks of the settings store: the stored tunnel
// type and the group "connection-pref". The settings store implements it, so
// the choice saves and loads itself without depending on the store.
class ConnectionPreferencesStoreInterface {
public:
    virtual void setTunnelType(const TunnelType *tunnelType) = 0;
    // Unknown names give OpenVPN; nothing stored gives WireGuard.
    virtual const TunnelType *tunnelType() = 0;

    // Each runs with the store at the top level and returns to where it was.
    virtual void saveConnectionPreferences(const ConnectionPreferences &preferences) = 0;
    using ConnectionPreferencesReader
        = std::function<QSharedPointer<ConnectionPreferences>(QSettings &)>;
    // An empty reader throws std::bad_function_call before anything is read.
    virtual QSharedPointer<ConnectionPreferences> loadConnectionPreferences(
        const ConnectionPreferencesReader &reader)
        = 0;

protected:
    ~ConnectionPreferencesStoreInterface() = default;
};
