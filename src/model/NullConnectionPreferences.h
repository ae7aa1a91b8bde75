#pragma once

#include "model/ConnectionPreferences.h"

// Stands for a missing choice: answers every question with the base answer or
// with nothing, and stores nothing.
class NullConnectionPreferences : public ConnectionPreferences {
public:
    NullConnectionPreferences() = default;

    void loadSiteSettings(SiteSettingsInterface &settings) override;
    // The empty object.
    QJsonObject toJson() const override;
    // The empty record.
    ServerSiteDetails serverSiteDetails() const override;
    void save(ConnectionPreferencesStoreInterface &settings) const override;
    void writeSettings(QSettings &store) const override;
    void setServerSiteDetails(const ServerSiteDetails &site) override;

    // The empty object gives the null choice; any key throws
    // JsonMessageException "Json malformed".
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);
};

QSharedPointer<ConnectionPreferences> makeNullConnectionPreferences();
