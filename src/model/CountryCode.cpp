/*
 * Builds the country table on first use and answers lookups from it by code or by name. table()
 * holds the one shared instance; the built-in rows come first, and lookup() appends a row for a
 * text it cannot place. That order matters, because code matching stops at the built-in rows and
 * the pseudo-country accessors take rows by fixed index.
 */
#include "model/CountryCode.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString flagPngFormat = QStringLiteral(":/images/flag_%1.png");
const QString flagSvgFormat = QStringLiteral(":/images/flag_%1.svg");
// The lower-cased alpha-2 code of the first row, so rows without a flag of their own point at
// ":/images/flag__a.png", the same path as the dedicated-IP row.
const QString dedicatedIpFlagCode = QStringLiteral("_a");

struct CountryRow {
    const char *alpha2Code;
    const char *alpha3Code;
    const char *name;
    Region::Value region;
    double latitude;
    double longitude;
};

// The pseudo-countries first: the first three rows are the dedicated-IP,
// port-forward-IP and random-server rows. The reference points are capitals
// or centres; they only feed the proximity order.
const CountryRow builtInRows[] = {
    { "_A", "__A", "Dedicated IP", Region::All, 0, 0 },
    { "_B", "__B", "Port Forward IP", Region::All, 0, 0 },
    { "_C", "__C", "Random Server", Region::All, 0, 0 },
    { "BR", "BRA", "Brazil", Region::SouthAmerica, -15.783333, -47.866667 },
    { "CA", "CAN", "Canada", Region::NorthAmerica, 45.4, -75.666667 },
    { "CZ", "CZE", "Czech Republic", Region::Europe, 50.083333, 14.466667 },
    { "EG", "EGY", "Egypt", Region::Africa, 30.033333, 31.216667 },
    { "FI", "FIN", "Finland", Region::Europe, 60.166667, 24.933333 },
    { "FR", "FRA", "France", Region::Europe, 48.856667, 2.352222 },
    { "DE", "DEU", "Germany", Region::Europe, 52.516667, 13.383333 },
    { "HK", "HKG", "Hong Kong", Region::Asia, 22.3, 114.2 },
    { "IS", "ISL", "Iceland", Region::Europe, 64.133333, -21.933333 },
    { "IE", "IRL", "Ireland", Region::Europe, 53.416667, -8 },
    { "IT", "ITA", "Italy", Region::Europe, 41.9, 12.483333 },
    { "JP", "JPN", "Japan", Region::Asia, 35.683333, 139.766667 },
    { "MX", "MEX", "Mexico", Region::NorthAmerica, 19.433333, -99.133333 },
    { "MY", "MYS", "Malaysia", Region::Asia, 2.5, 112.5 },
    { "NL", "NLD", "Netherlands", Region::Europe, 52.366667, 4.883333 },
    { "NZ", "NZL", "New Zealand", Region::Oceania, -41.283333, 174.45 },
    { "NO", "NOR", "Norway", Region::Europe, 59.933333, 10.683333 },
    { "PA", "PAN", "Panama", Region::NorthAmerica, 8.966667, -79.533333 },
    { "PL", "POL", "Poland", Region::Europe, 52.216667, 21.033333 },
    { "RO", "ROM", "Romania", Region::Europe, 44.416667, 26.1 },
    { "RU", "RUS", "Russian Federation", Region::Asia, 55.75, 37.616667 },
    { "SG", "SGP", "Singapore", Region::Asia, 1.283333, 103.833333 },
    { "ES", "ESP", "Spain", Region::Europe, 40.433333, -3.7 },
    { "SE", "SWE", "Sweden", Region::Europe, 59.35, 18.066667 },
    { "CH", "CHE", "Switzerland", Region::Europe, 46.95, 7.45 },
    { "TN", "TUN", "Tunisia", Region::Africa, 36.833333, 10.15 },
    { "TR", "TUR", "Turkey", Region::Asia, 39.916667, 32.833333 },
    { "GB", "GBR", "United Kingdom", Region::Europe, 51.5, -0.116667 },
    { "US", "USA", "United States", Region::NorthAmerica, 38.883333, -77.016667 },
    { "BE", "BEL", "Belgium", Region::Europe, 50.85, 4.35 },
    { "DK", "DNK", "Denmark", Region::Europe, 55.716667, 12.566667 },
    { "LU", "LUX", "Luxembourg", Region::Europe, 49.6, 6.116667 },
    { "PT", "PRT", "Portugal", Region::Europe, 38.766667, -9.15 },
    { "AU", "AUS", "Australia", Region::Oceania, -35.308, 149.1245 },
    { "IN", "IND", "India", Region::Asia, 28.613333, 77.208333 },
    { "ID", "IDN", "Indonesia", Region::Asia, -6.175, 106.828333 },
    { "GR", "GRC", "Greece", Region::Europe, 37.966667, 23.716667 },
    { "CN", "CHN", "China", Region::Asia, 39.916667, 116.383333 },
    { "CR", "CRI", "Costa Rica", Region::NorthAmerica, 9.933333, -84.083333 },
    { "KP", "PRK", "Korea, D.P.R.O.", Region::Asia, 39.033333, 125.75 },
    { "KR", "KOR", "Korea, Republic of", Region::Asia, 37.55, 126.966667 },
    { "ZA", "ZAF", "South Africa", Region::Africa, -30, 25 },
    { "SA", "SAU", "Saudi Arabia", Region::Asia, 24.65, 46.766667 },
    { "VN", "VNM", "Vietnam", Region::Asia, 21.033333, 105.85 },
    { "LV", "LVA", "Latvia", Region::Europe, 56.95, 24.1 },
    { "MD", "MDA", "Moldova", Region::Europe, 47, 28.916667 },
    { "UA", "UKR", "Ukraine", Region::Europe, 50.45, 30.5 },
    { "HU", "HUN", "Hungary", Region::Europe, 47.433333, 19.25 },
    { "TH", "THA", "Thailand", Region::Asia, 13.75, 100.483333 },
    { "IL", "ISR", "Israel", Region::Asia, 31.783333, 35.216667 },
    { "IM", "IMN", "Isle of Man", Region::Europe, 54.15, -4.483333 },
    { "CL", "CHL", "Chile", Region::SouthAmerica, -33.433333, -70.666667 },
    { "AT", "AUT", "Austria", Region::Europe, 48.2, 16.35 },
    { "BG", "BGR", "Bulgaria", Region::Europe, 42.683333, 23.316667 },
    { "SK", "SVK", "Slovakia", Region::Europe, 48.133333, 17.1 },
    { "AE", "ARE", "United Arab Emirates", Region::Asia, 25.2645, 55.3117 },
    { "TW", "TWN", "Taiwan", Region::Asia, 25.0333, 121.6333 },
    { "PH", "PHL", "Philippines", Region::Asia, 14.5833, 120.9667 },
    { "SI", "SVN", "Slovenia", Region::Europe, 46.0556, 14.5083 },
    { "CY", "CYP", "Cyprus", Region::Europe, 35.1667, 33.3667 },
    { "BY", "BLR", "Belarus", Region::Europe, 53.916667, 27.55 },
    { "RS", "SRB", "Serbia", Region::Europe, 44.0165, 21.0059 },
    { "BH", "BHR", "Bahrain", Region::Asia, 26.225, 50.5775 },
    { "AR", "ARG", "Argentina", Region::SouthAmerica, -34.603333, -58.381667 },
};

// Taken from the array, so adding a country needs no second edit. It marks where the built-in rows
// end and the rows added by lookup() begin.
constexpr int builtInCount = int(sizeof(builtInRows) / sizeof(builtInRows[0]));

class CountryTable {
public:
    CountryTable()
        : unknown(std::make_unique<CountryCode>(
            QStringLiteral("??"), QStringLiteral("???"), QStringLiteral("---"), Region::All, 0, 0))
    {
        rows.reserve(builtInCount);
        for (const CountryRow &row : builtInRows) {
            rows.push_back(std::make_unique<CountryCode>(QString::fromLatin1(row.alpha2Code),
                QString::fromLatin1(row.alpha3Code), QString::fromLatin1(row.name), row.region,
                row.latitude, row.longitude));
        }
    }

    // Kept outside rows, so all() does not list it and the searches in lookup() never reach it.
    const std::unique_ptr<CountryCode> unknown;
    // Pointers rather than objects: growth may move the vector's storage, but the rows themselves
    // stay where the callers' plain pointers expect them.
    std::vector<std::unique_ptr<CountryCode>> rows;
};

// The local static is built once, by the first caller. The reference is not const because lookup()
// appends to the table.
CountryTable &table()
{
    static CountryTable instance;
    return instance;
}

} // namespace

// Works from the arguments as given, so "GB" and "gb" both yield the code "GB" and the flag
// ":/images/flag_gb.png". The location keeps the alpha-2 code in the caller's letter case.
CountryCode::CountryCode(const QString &alpha2Code, const QString &alpha3Code, const QString &name,
    Region region, double latitude, double longitude)
    : m_alpha2Code(alpha2Code.toUpper()),
      m_alpha3Code(alpha3Code.toUpper()),
      m_flagPngPath(flagPngFormat.arg(alpha2Code.toLower())),
      m_flagSvgPath(flagSvgFormat.arg(alpha2Code.toLower())),
      m_name(name),
      m_location(alpha2Code, latitude, longitude),
      m_region(region)
{
}

CountryCode::CountryCode(const QString &name)
    : CountryCode(QStringLiteral("??"), QStringLiteral("???"), name)
{
}

// The location is left at its default of 0, 0, which counts as no location. Callers must pass the
// codes in upper case if matches() is to find them.
CountryCode::CountryCode(const QString &alpha2Code, const QString &alpha3Code, const QString &name)
    : m_alpha2Code(alpha2Code),
      m_alpha3Code(alpha3Code),
      m_flagPngPath(flagPngFormat.arg(dedicatedIpFlagCode)),
      m_flagSvgPath(flagSvgFormat.arg(dedicatedIpFlagCode)),
      m_name(name),
      m_region(Region::All)
{
}

// Only the argument is upper-cased, so this relies on the stored codes being upper case. "us"
// becomes "US" and meets the alpha-2 code; "Usa" becomes "USA" and meets the alpha-3 code.
bool CountryCode::matches(const QString &code) const
{
    const QString upper = code.toUpper();
    return upper == m_alpha3Code || upper == m_alpha2Code;
}

bool CountryCode::hasName(const QString &name) const
{
    return name == m_name;
}

// Tries codes first, then exact names, then adds a row. "de" and "Germany" both give the German
// row, one by code and one by name; "germany" matches neither and gets a new row.
const CountryCode *CountryCode::lookup(const QString &text)
{
    CountryTable &countries = table();
    // Without this an empty text would get a row with an empty name, which all() would then list.
    if (text.isEmpty())
        return countries.unknown.get();

    // Rows added here carry the placeholder codes "??" and "???": matching
    // them by code would give a site of country "???" the name of whatever
    // unknown text came first. Only the built-in rows are found by code.
    for (int i = 0; i < builtInCount; ++i) {
        if (countries.rows[i]->matches(text))
            return countries.rows[i].get();
    }
    // Includes the rows added earlier, so a repeated unknown text gets the same pointer again
    // instead of a second row.
    for (const std::unique_ptr<CountryCode> &row : countries.rows) {
        if (row->hasName(text))
            return row.get();
    }
    // Must go at the end: the index-based accessors and the code search count on the built-in rows
    // staying in front.
    countries.rows.push_back(std::make_unique<CountryCode>(text));
    return countries.rows.back().get();
}

// A snapshot: rows added by later lookups are not in it, but the pointers it holds stay usable.
QList<const CountryCode *> CountryCode::all()
{
    QList<const CountryCode *> result;
    for (const std::unique_ptr<CountryCode> &row : table().rows)
        result.append(row.get());
    return result;
}

QList<const CountryCode *> CountryCode::allSortedByName()
{
    QList<const CountryCode *> result = all();
    std::stable_sort(
        result.begin(), result.end(), [](const CountryCode *left, const CountryCode *right) {
            // Compares code units, not by locale rules. The pseudo-countries are sorted in with
            // the rest: "Dedicated IP" lands between "Czech Republic" and "Denmark".
            return left->name() < right->name();
        });
    return result;
}

// The same object that lookup() returns for an empty text, so a pointer comparison recognises it.
const CountryCode *CountryCode::unknownCountry()
{
    return table().unknown.get();
}

// This and the next two accessors depend on the first three entries of builtInRows keeping their
// order.
const CountryCode *CountryCode::dedicatedIpCountry()
{
    return table().rows[0].get();
}

const CountryCode *CountryCode::portForwardIpCountry()
{
    return table().rows[1].get();
}

const CountryCode *CountryCode::randomServerCountry()
{
    return table().rows[2].get();
}
