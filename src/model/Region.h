#pragma once

#include <QString>

// A world region of the country table, used by the server-list filter.
class Region {
public:
    enum Value { All = 0, Asia, Europe, NorthAmerica, SouthAmerica, Oceania, Africa };

    constexpr Region(int value = All) : m_value(value) { }

    constexpr int value() const { return m_value; }
    constexpr bool operator==(Region other) const { return m_value == other.m_value; }
    constexpr bool operator!=(Region other) const { return m_value != other.m_value; }

private:
    int m_value;
};

// "Invalid name" for a value outside the seven regions.
QString regionDisplayName(Region region);
// The stored form; "unknown" for a value outside the seven regions.
QString regionKey(Region region);
// Exact, case-sensitive; any other text gives All.
Region regionFromKey(const QString &key);
