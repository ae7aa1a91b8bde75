#pragma once

#include "model/AbstractSiteConnectionPreferences.h"

// A WireGuard choice: the site and the WireGuard port.
class WireGuardConnectionPreferences : public AbstractSiteConnectionPreferences {
public:
    WireGuardConnectionPreferences() = default;
    WireGuardConnectionPreferences(const ServerSiteDetails &site, int wireGuardPort);

    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    // The port goes under the "port" an OpenVPN choice uses too; the last
    // one saved wins.
    void writeSettings(QSettings &store) const override;
    int wireGuardPort() const override;

    // Throws JsonMessageException "Json malformed" without "serversite" or "port".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    int m_wireGuardPort = 0;
};

// The stored WireGuard choice; absent keys take their defaults.
QSharedPointer<ConnectionPreferences> loadWireGuardPreferences(
    ConnectionPreferencesStoreInterface &settings);
