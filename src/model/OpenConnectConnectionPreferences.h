#pragma once

#include "model/AbstractSiteConnectionPreferences.h"
#include "model/ConnectVia.h"

// An OpenConnect choice: the site and the transport.
class OpenConnectConnectionPreferences : public AbstractSiteConnectionPreferences {
public:
    OpenConnectConnectionPreferences() = default;
    OpenConnectConnectionPreferences(const ServerSiteDetails &site, const ConnectVia *connectVia);

    int protocol() const override;
    const ConnectVia *openConnectConnectVia() const override;
    const TunnelType *tunnelType() const override;
    QJsonObject toJson() const override;
    void writeSettings(QSettings &store) const override;

    // Throws JsonMessageException "Json malformed" without "serversite" or "connectvia".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

private:
    const ConnectVia *m_connectVia = ConnectVia::udp();
};

// The stored OpenConnect choice; absent keys take their defaults.
QSharedPointer<ConnectionPreferences> loadOpenConnectPreferences(
    ConnectionPreferencesStoreInterface &settings);
