/*
 * Maps regions to display names and storage keys through one table whose index is the region's
 * value. The order of the rows must therefore follow the enum in Region.
 */
#include "model/Region.h"

#include <array>

namespace {

struct RegionNames {
    const char *displayName;
    const char *key;
};

// Indexed by the region's value.
constexpr std::array<RegionNames, 7> names { {
    { "All", "all" },
    { "Asia", "asia" },
    { "Europe", "europe" },
    { "North America", "north-america" },
    { "South America", "south-america" },
    { "Oceania", "oceania" },
    { "Africa", "africa" },
} };

bool isKnown(Region region)
{
    // Region can be built from any int, so this check must come before each use of the value as an
    // index. Region(7) is already one past the end.
    return region.value() >= 0 && region.value() < int(names.size());
}

} // namespace

QString regionDisplayName(Region region)
{
    if (!isKnown(region))
        return QStringLiteral("Invalid name");
    return QString::fromLatin1(names[region.value()].displayName);
}

QString regionKey(Region region)
{
    if (!isKnown(region))
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[region.value()].key);
}

Region regionFromKey(const QString &key)
{
    // The row number is the result: "europe" matches at row 2 and gives Region(2). The text
    // "unknown" has no row, so an invalid region comes back as All.
    for (int value = 0; value < int(names.size()); ++value) {
        if (key == QLatin1String(names[value].key))
            return Region(value);
    }
    return Region::All;
}
