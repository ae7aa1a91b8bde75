#pragma once

#include "model/ConnectVia.h"
#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"

// An OpenConnect choice: the site and the transport.
class OpenConnectConnectionPreferences : public ConnectionPreferences {
public:
    OpenConnectConnectionPreferences() = default;
    OpenConnectConnectionPreferences(const ServerSiteDetails &site, const ConnectVia *connectVia);

    int protocol() const override;
    void loadSiteSettings(Settings &settings) override;
    SecureTunnelMode secureTunnelMode() const override;
    const ConnectVia *openConnectConnectVia() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    ServerSiteDetails serverSiteDetails() const override;
    void writeSettings(QSettings &store) const override;
    void setServerSiteDetails(const ServerSiteDetails &site) override;

    // Throws JsonMessageException "Json malformed" without "serversite" or "connectvia".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    ServerSiteDetails m_site;
    const ConnectVia *m_connectVia = ConnectVia::udp();
};

// The stored OpenConnect choice; absent keys take their defaults.
QSharedPointer<ConnectionPreferences> loadOpenConnectPreferences(Settings &settings);
