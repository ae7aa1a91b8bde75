#pragma once

#include <QHostAddress>
#include <QString>

// The user's marks of one site (pinned address, its switch, favourite) as a
// site record refreshes them. The settings store implements it, so records
// read their marks without depending on the store.
class SiteSettingsInterface {
public:
    virtual QHostAddress pinnedIp(const QString &serverSiteId) = 0;
    virtual bool isPinnedIpEnabled(const QString &serverSiteId) = 0;
    virtual bool isFavorite(const QString &serverSiteId) = 0;

protected:
    ~SiteSettingsInterface() = default;
};
