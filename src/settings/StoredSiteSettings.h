#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QVariant>

// The per-site marks of every site (pinned address, its switch, favourite),
// read from the settings in one pass. A catalogue load asks them of thousands
// of sites; looking each key up in the store, key texts built per site, would
// cost more than building the sites. Answers and log lines are those of the
// Settings accessors of the same names at the time of the read.
class StoredSiteSettings {
public:
    QHostAddress pinnedIp(const QString &serverSiteId) const;
    bool isPinnedIpEnabled(const QString &serverSiteId) const;
    bool isFavorite(const QString &serverSiteId) const;

private:
    friend class Settings;

    // Invalid where nothing is stored.
    struct StoredValues {
        QVariant pinnedIp;
        QVariant pinnedIpEnabled;
        QVariant favorite;
    };

    // One stored key "<site>/<name>" of the per-site group; other names are ignored.
    void add(const QString &site, const QString &name, const QVariant &value);
    const StoredValues *storedValues(const QString &serverSiteId) const;

    // By the site's part of the key.
    QHash<QString, StoredValues> m_sites;
};
