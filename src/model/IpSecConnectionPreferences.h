#pragma once

#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"

// An IPsec choice: the site alone.
class IpSecConnectionPreferences : public ConnectionPreferences {
public:
    IpSecConnectionPreferences() = default;
    explicit IpSecConnectionPreferences(const ServerSiteDetails &site);

    void loadSiteSettings(Settings &settings) override;
    SecureTunnelMode secureTunnelMode() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    ServerSiteDetails serverSiteDetails() const override;
    void writeSettings(QSettings &store) const override;
    void setServerSiteDetails(const ServerSiteDetails &site) override;

    // Throws JsonMessageException "Json malformed" without "serversite".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    ServerSiteDetails m_site;
};

// The stored IPsec choice; an absent site id gives the default site.
QSharedPointer<ConnectionPreferences> loadIpSecPreferences(Settings &settings);
