/*
 * Counts connection starts per server site in memory and moves the counts to and from the
 * settings. Callers load the shared map first, then record and save; recording alone stores
 * nothing. On disk the counts sit in a map inside a map, which toVariantMap() and fromVariantMap()
 * translate, the latter checking each count.
 */
#include "settings/UserStatistics.h"

#include "model/ServerSiteDetails.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QSettings>

#include <exception>
#include <limits>

namespace {

const QString statisticsKey = QStringLiteral("user-statistics");
const QString frequencyKey = QStringLiteral("serverFrequencyUsage");

} // namespace

UserStatistics::Map &UserStatistics::instance()
{
    static Map map;
    return map;
}

void UserStatistics::recordUsage(Map &map, const ServerSiteDetails &site)
{
    // operator[] inserts a missing site with 0, so its first use gives 1.
    ++map[site.serverSiteId()];
}

void UserStatistics::save(const Map &map)
{
    GuiSettings settings;
    writeTo(map, settings.store());
}

void UserStatistics::writeTo(const Map &map, QSettings &settings)
{
    // The whole value is replaced, so a site no longer in the map also disappears from the
    // settings.
    settings.setValue(statisticsKey, QVariantMap { { frequencyKey, toVariantMap(map) } });
}

void UserStatistics::load(Map &map)
{
    try {
        const QVariantMap stored = GuiSettings().serverUsageStatistics();
        if (!stored.contains(frequencyKey))
            return;
        // Assignment replaces the counts in memory, so starts recorded before the load are lost. A
        // stored value that is no map converts to an empty one.
        map = fromVariantMap(stored.value(frequencyKey).toMap());
    } catch (const std::exception &) {
        qDebug("Warning: could not recover user statistics.");
        // clear() also saves, so the unreadable statistics are overwritten and not met again at
        // the next load.
        clear(map);
    }
}

void UserStatistics::loadInstance()
{
    load(instance());
}

void UserStatistics::clear(Map &map)
{
    map.clear();
    save(map);
}

QVariantMap UserStatistics::toVariantMap(const Map &map)
{
    QVariantMap variants;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        variants.insert(it.key(), QVariant::fromValue(it.value()));
    return variants;
}

UserStatistics::Map UserStatistics::fromVariantMap(const QVariantMap &variants)
{
    Map map;
    for (auto it = variants.cbegin(); it != variants.cend(); ++it) {
        bool ok = false;
        // Read in 64 bits so that the range check sees the real value: 4294967296 is refused here,
        // where a direct cast to 32 bits would make it 0.
        const qlonglong count = it.value().toLongLong(&ok);
        // A negative count would wrap round and sort the site first by usage.
        if (ok && count >= 0 && count <= std::numeric_limits<unsigned int>::max())
            map.insert(it.key(), static_cast<unsigned int>(count));
        else
            qWarning() << "UserStatistics: the stored count of" << it.key()
                       << "is not a number of starts, dropping it";
    }
    return map;
}
