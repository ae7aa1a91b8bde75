#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

class QSettings;
class ServerSiteDetails;

// How often each server site was used to start a connection, keyed by
// server-site id. One process-wide map; the operations take the map they act on.
class UserStatistics {
public:
    using Map = QMap<QString, unsigned int>;

    UserStatistics() = delete;

    static Map &instance();

    // In memory only; save() or clear() writes the file.
    static void recordUsage(Map &map, const ServerSiteDetails &site);
    static void save(const Map &map);
    // Replaces "user-statistics" in the settings' current group.
    static void writeTo(const Map &map, QSettings &settings);
    // Counts that are not numbers are dropped; with nothing stored the map is kept.
    static void load(Map &map);
    static void loadInstance();
    // Empties the map and saves the empty form.
    static void clear(Map &map);

    static QVariantMap toVariantMap(const Map &map);
    static Map fromVariantMap(const QVariantMap &variants);
};
