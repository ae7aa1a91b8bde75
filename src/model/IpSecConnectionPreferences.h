#pragma once

#include "model/AbstractSiteConnectionPreferences.h"

// An IPsec choice: the site alone.
class IpSecConnectionPreferences : public AbstractSiteConnectionPreferences {
public:
    IpSecConnectionPreferences() = default;
    explicit IpSecConnectionPreferences(const ServerSiteDetails &site);

    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    void writeSettings(QSettings &store) const override;

    // Throws JsonMessageException "Json malformed" without "serversite".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);
};

// The stored IPsec choice; an absent site id gives the default site.
QSharedPointer<ConnectionPreferences> loadIpSecPreferences(
    ConnectionPreferencesStoreInterface &settings);
