#pragma once

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"

// A WireGuard choice: the site and the WireGuard port.
class WireGuardConnectionPreferences : public ConnectionPreferences {
public:
    WireGuardConnectionPreferences() = default;
    WireGuardConnectionPreferences(const ServerSiteDetails &site, int wireGuardPort);

    void loadSiteSettings(Settings &settings) override;
    SecureTunnelMode secureTunnelMode() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    ServerSiteDetails serverSiteDetails() const override;
    // The port goes under the "port" an OpenVPN choice uses too; the last
    // one saved wins.
    void writeSettings(QSettings &store) const override;
    int wireGuardPort() const override;
    void setServerSiteDetails(const ServerSiteDetails &site) override;

    // Throws JsonMessageException "Json malformed" without "serversite" or "port".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    ServerSiteDetails m_site;
    int m_wireGuardPort = 0;
};

// The stored WireGuard choice; absent keys take their defaults.
QSharedPointer<ConnectionPreferences> loadWireGuardPreferences(Settings &settings);
