/*
 * Checks the country table behind CountryCode and the Region helpers: content and order of the 67
 * built-in rows, lookup by code or name, sorting, the constructors and the flag images. A _data
 * slot supplies the rows for the slot of the same name. The slots share one table for the whole
 * run, and lookup appends a row for a text it does not know, so the table grows while Qt Test runs
 * the slots in declaration order. Size checks therefore compare with a count taken just before,
 * and sortedByName relies on a row that unknownTextAddsOneRow has added.
 */
#include "TestMain.h"
#include "model/CountryCode.h"

#include <QFile>
#include <QImage>

namespace {

// Marks the border between built-in and added rows: positions 0 to 66 are built in, and lookup
// appends from 67 on. It must change together with the list in wholeTable_data, which checks its
// own length against it.
constexpr int builtInRows = 67;

// Keeps the order of the rows, so that sortedByName can compare neighbours by position.
QStringList names(const QList<const CountryCode *> &rows)
{
    QStringList result;
    for (const CountryCode *row : rows)
        result.append(row->name());
    return result;
}

} // namespace

// Needed for Region to be a test data column and to be read back with QFETCH.
Q_DECLARE_METATYPE(Region)

class TestCountryCode : public QObject {
    Q_OBJECT

private slots:
    // Lists the expected table in table order. The position is part of the expectation, because
    // wholeTable fetches the row by index and not by code.
    void wholeTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("alpha2");
        QTest::addColumn<QString>("alpha3");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Region>("region");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");

        int index = 0;
        // Captures the counter by reference, so each call takes the next position: Dedicated IP
        // gets 0, Brazil gets 3. Moving a call changes the index expected for the rows after it.
        // The typed parameters matter as well: a literal such as 0 or -8 becomes a double here,
        // and Qt Test requires the streamed type to match the column type.
        const auto row = [&index](const char *alpha2, const char *alpha3, const char *name,
                             Region region, double latitude, double longitude) {
            QTest::newRow(name) << index++ << alpha2 << alpha3 << name << region << latitude
                                << longitude;
        };
        // The three pseudo countries must stay first, as pseudoCountries expects them at positions
        // 0, 1 and 2. Their coordinates of 0 make the location count as not set.
        row("_A", "__A", "Dedicated IP", Region::All, 0, 0);
        row("_B", "__B", "Port Forward IP", Region::All, 0, 0);
        row("_C", "__C", "Random Server", Region::All, 0, 0);
        row("BR", "BRA", "Brazil", Region::SouthAmerica, -15.783333, -47.866667);
        row("CA", "CAN", "Canada", Region::NorthAmerica, 45.4, -75.666667);
        row("CZ", "CZE", "Czech Republic", Region::Europe, 50.083333, 14.466667);
        row("EG", "EGY", "Egypt", Region::Africa, 30.033333, 31.216667);
        row("FI", "FIN", "Finland", Region::Europe, 60.166667, 24.933333);
        row("FR", "FRA", "France", Region::Europe, 48.856667, 2.352222);
        row("DE", "DEU", "Germany", Region::Europe, 52.516667, 13.383333);
        row("HK", "HKG", "Hong Kong", Region::Asia, 22.3, 114.2);
        row("IS", "ISL", "Iceland", Region::Europe, 64.133333, -21.933333);
        row("IE", "IRL", "Ireland", Region::Europe, 53.416667, -8);
        row("IT", "ITA", "Italy", Region::Europe, 41.9, 12.483333);
        row("JP", "JPN", "Japan", Region::Asia, 35.683333, 139.766667);
        row("MX", "MEX", "Mexico", Region::NorthAmerica, 19.433333, -99.133333);
        row("MY", "MYS", "Malaysia", Region::Asia, 2.5, 112.5);
        row("NL", "NLD", "Netherlands", Region::Europe, 52.366667, 4.883333);
        row("NZ", "NZL", "New Zealand", Region::Oceania, -41.283333, 174.45);
        row("NO", "NOR", "Norway", Region::Europe, 59.933333, 10.683333);
        row("PA", "PAN", "Panama", Region::NorthAmerica, 8.966667, -79.533333);
        row("PL", "POL", "Poland", Region::Europe, 52.216667, 21.033333);
        // The alpha-3 code here is ROM, so lookup finds ROM but treats the ISO code ROU as an
        // unknown text; the two lookup tests below cover both.
        row("RO", "ROM", "Romania", Region::Europe, 44.416667, 26.1);
        // The region is stored per row and does not follow from the coordinates: Turkey at
        // longitude 32.8 is in Asia, while Cyprus at 33.4 is in Europe.
        row("RU", "RUS", "Russian Federation", Region::Asia, 55.75, 37.616667);
        row("SG", "SGP", "Singapore", Region::Asia, 1.283333, 103.833333);
        row("ES", "ESP", "Spain", Region::Europe, 40.433333, -3.7);
        row("SE", "SWE", "Sweden", Region::Europe, 59.35, 18.066667);
        row("CH", "CHE", "Switzerland", Region::Europe, 46.95, 7.45);
        row("TN", "TUN", "Tunisia", Region::Africa, 36.833333, 10.15);
        row("TR", "TUR", "Turkey", Region::Asia, 39.916667, 32.833333);
        row("GB", "GBR", "United Kingdom", Region::Europe, 51.5, -0.116667);
        row("US", "USA", "United States", Region::NorthAmerica, 38.883333, -77.016667);
        // The table order is not alphabetical: Belgium follows the United States. Callers that
        // need names in order have to use allSortedByName.
        row("BE", "BEL", "Belgium", Region::Europe, 50.85, 4.35);
        row("DK", "DNK", "Denmark", Region::Europe, 55.716667, 12.566667);
        row("LU", "LUX", "Luxembourg", Region::Europe, 49.6, 6.116667);
        row("PT", "PRT", "Portugal", Region::Europe, 38.766667, -9.15);
        row("AU", "AUS", "Australia", Region::Oceania, -35.308, 149.1245);
        row("IN", "IND", "India", Region::Asia, 28.613333, 77.208333);
        row("ID", "IDN", "Indonesia", Region::Asia, -6.175, 106.828333);
        row("GR", "GRC", "Greece", Region::Europe, 37.966667, 23.716667);
        row("CN", "CHN", "China", Region::Asia, 39.916667, 116.383333);
        row("CR", "CRI", "Costa Rica", Region::NorthAmerica, 9.933333, -84.083333);
        row("KP", "PRK", "Korea, D.P.R.O.", Region::Asia, 39.033333, 125.75);
        row("KR", "KOR", "Korea, Republic of", Region::Asia, 37.55, 126.966667);
        row("ZA", "ZAF", "South Africa", Region::Africa, -30, 25);
        row("SA", "SAU", "Saudi Arabia", Region::Asia, 24.65, 46.766667);
        row("VN", "VNM", "Vietnam", Region::Asia, 21.033333, 105.85);
        row("LV", "LVA", "Latvia", Region::Europe, 56.95, 24.1);
        row("MD", "MDA", "Moldova", Region::Europe, 47, 28.916667);
        row("UA", "UKR", "Ukraine", Region::Europe, 50.45, 30.5);
        row("HU", "HUN", "Hungary", Region::Europe, 47.433333, 19.25);
        row("TH", "THA", "Thailand", Region::Asia, 13.75, 100.483333);
        row("IL", "ISR", "Israel", Region::Asia, 31.783333, 35.216667);
        row("IM", "IMN", "Isle of Man", Region::Europe, 54.15, -4.483333);
        row("CL", "CHL", "Chile", Region::SouthAmerica, -33.433333, -70.666667);
        row("AT", "AUT", "Austria", Region::Europe, 48.2, 16.35);
        row("BG", "BGR", "Bulgaria", Region::Europe, 42.683333, 23.316667);
        row("SK", "SVK", "Slovakia", Region::Europe, 48.133333, 17.1);
        row("AE", "ARE", "United Arab Emirates", Region::Asia, 25.2645, 55.3117);
        row("TW", "TWN", "Taiwan", Region::Asia, 25.0333, 121.6333);
        row("PH", "PHL", "Philippines", Region::Asia, 14.5833, 120.9667);
        row("SI", "SVN", "Slovenia", Region::Europe, 46.0556, 14.5083);
        row("CY", "CYP", "Cyprus", Region::Europe, 35.1667, 33.3667);
        row("BY", "BLR", "Belarus", Region::Europe, 53.916667, 27.55);
        row("RS", "SRB", "Serbia", Region::Europe, 44.0165, 21.0059);
        row("BH", "BHR", "Bahrain", Region::Asia, 26.225, 50.5775);
        row("AR", "ARG", "Argentina", Region::SouthAmerica, -34.603333, -58.381667);
        // Ties the constant to the list above, so a row added or dropped here without adjusting
        // builtInRows is reported.
        QCOMPARE(index, builtInRows);
    }

    // Compares one built-in row with its expected values and then finds the same object again
    // through lookup. Being first, it reads the table before other slots have added rows;
    // appending would not shift these positions anyway.
    void wholeTable()
    {
        QFETCH(int, index);
        QFETCH(QString, alpha2);
        QFETCH(QString, alpha3);
        QFETCH(QString, name);
        QFETCH(Region, region);
        QFETCH(double, latitude);
        QFETCH(double, longitude);

        const CountryCode *country = CountryCode::all().at(index);
        QCOMPARE(country->alpha2Code(), alpha2);
        QCOMPARE(country->alpha3Code(), alpha3);
        QCOMPARE(country->name(), name);
        QCOMPARE(country->region(), region);
        // The location carries the alpha-2 code of its row, also for the pseudo countries, where
        // it is "_A", "_B" or "_C".
        QCOMPARE(country->geoLocation().countryCode(), alpha2);
        QCOMPARE(country->geoLocation().latitude(), latitude);
        QCOMPARE(country->geoLocation().longitude(), longitude);
        // The flag path is built from the lower-case alpha-2 code. "BR" gives flag_br.png, and
        // "_A" gives flag__a.png with two underscores, one from the prefix and one from the code.
        QCOMPARE(country->flagPngPath(), ":/images/flag_" + alpha2.toLower() + ".png");
        QCOMPARE(country->flagSvgPath(), ":/images/flag_" + alpha2.toLower() + ".svg");

        // Every row is found by either code in any case and by its exact name.
        for (const QString &text : { alpha2, alpha3, alpha2.toLower(), alpha3.toLower(), name })
            QCOMPARE(CountryCode::lookup(text), country);
    }

    // Pins the rows that stand for a kind of server instead of a country, and the separate object
    // that means no country at all.
    void pseudoCountries()
    {
        const QList<const CountryCode *> rows = CountryCode::all();
        QCOMPARE(CountryCode::dedicatedIpCountry(), rows.at(0));
        QCOMPARE(CountryCode::portForwardIpCountry(), rows.at(1));
        QCOMPARE(CountryCode::randomServerCountry(), rows.at(2));
        QCOMPARE(CountryCode::dedicatedIpCountry()->flagPngPath(),
            QStringLiteral(":/images/flag__a.png"));
        QCOMPARE(CountryCode::dedicatedIpCountry()->flagSvgPath(),
            QStringLiteral(":/images/flag__a.svg"));
        // Coordinates 0, 0 mean that no place is known, so this row has no valid location.
        QVERIFY(!CountryCode::dedicatedIpCountry()->geoLocation().isValid());

        // A null and an empty string both lead to this one object instead of adding a row with an
        // empty name.
        const CountryCode *none = CountryCode::unknownCountry();
        QCOMPARE(CountryCode::lookup(QString()), none);
        QCOMPARE(CountryCode::lookup(QStringLiteral("")), none);
        QCOMPARE(none->alpha2Code(), QStringLiteral("??"));
        QCOMPARE(none->alpha3Code(), QStringLiteral("???"));
        QCOMPARE(none->name(), QStringLiteral("---"));
        // Region::All is wrapped in Region so that both sides of the comparison have the same
        // type.
        QCOMPARE(none->region(), Region(Region::All));
        QCOMPARE(none->geoLocation().countryCode(), QStringLiteral("??"));
        QVERIFY(!none->geoLocation().isValid());
        QCOMPARE(none->flagPngPath(), QStringLiteral(":/images/flag_??.png"));
        // The unknown country stays outside the list, which is why looking up its codes or its
        // name does not return it.
        QVERIFY(!rows.contains(none));
    }

    // Texts that must resolve to a built-in row. Codes match in any case, as "gBr" shows, while
    // names are given here exactly as stored.
    void lookupFindsWithoutAdding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");

        QTest::newRow("alpha-3") << "USA"
                                 << "United States";
        QTest::newRow("alpha-3 lower case") << "usa"
                                            << "United States";
        QTest::newRow("alpha-2 lower case") << "us"
                                            << "United States";
        QTest::newRow("mixed case") << "gBr"
                                    << "United Kingdom";
        QTest::newRow("name") << "United States"
                              << "United States";
        // The comma belongs to the name, so lookup has to compare the whole text and not split it.
        QTest::newRow("name with comma") << "Korea, D.P.R.O."
                                         << "Korea, D.P.R.O.";
        QTest::newRow("dedicated IP code") << "__A"
                                           << "Dedicated IP";
        QTest::newRow("dedicated IP short code") << "_a"
                                                 << "Dedicated IP";
        QTest::newRow("port forward code") << "__b"
                                           << "Port Forward IP";
        QTest::newRow("random server code") << "_C"
                                            << "Random Server";
        QTest::newRow("romania's table code") << "ROM"
                                              << "Romania";
    }

    // Proves that a successful lookup leaves the table alone: the result has the expected name and
    // the size is the same before and after.
    void lookupFindsWithoutAdding()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);

        // The size is taken anew for each data row instead of being compared with builtInRows, so
        // the check does not depend on what other slots have added.
        const int before = CountryCode::all().size();
        const CountryCode *country = CountryCode::lookup(text);
        QCOMPARE(country->name(), name);
        QVERIFY(CountryCode::all().indexOf(country) < builtInRows);
        QCOMPARE(CountryCode::all().size(), before);
    }

    // Texts that lookup must not recognise. None of them may be looked up by an earlier slot,
    // because the row would then exist already and the size would not grow by one. The empty
    // string is left out, since it leads to the unknown country without adding a row.
    void unknownTextAddsOneRow_data()
    {
        QTest::addColumn<QString>("text");

        // Names match only in their exact case, unlike codes. The row added here is also used by
        // sortedByName.
        QTest::newRow("name in other case") << "united states";
        QTest::newRow("romania's ISO code") << "ROU";
        // The next three texts are the codes and the name of the unknown country. As that object
        // is not in the table, they count as unknown and get rows of their own.
        QTest::newRow("no-country alpha-3") << "???";
        QTest::newRow("no-country alpha-2") << "??";
        QTest::newRow("no-country name") << "---";
        // Lookup does not trim: the leading space keeps this from matching the code USA.
        QTest::newRow("padded code") << " USA";
    }

    // The first lookup appends exactly one row named after the text, and the second returns that
    // same row. For "ROU" on a table of 68 rows, the size becomes 69 and stays 69.
    void unknownTextAddsOneRow()
    {
        QFETCH(QString, text);

        const int before = CountryCode::all().size();
        const CountryCode *added = CountryCode::lookup(text);
        QCOMPARE(CountryCode::all().size(), before + 1);
        QCOMPARE(CountryCode::all().last(), added);
        QCOMPARE(added->name(), text);
        QCOMPARE(added->alpha2Code(), QStringLiteral("??"));
        QCOMPARE(added->alpha3Code(), QStringLiteral("???"));
        QCOMPARE(added->flagPngPath(), QStringLiteral(":/images/flag__a.png"));
        QCOMPARE(added->flagSvgPath(), QStringLiteral(":/images/flag__a.svg"));
        QCOMPARE(added->region(), Region(Region::All));
        QVERIFY(!added->geoLocation().isValid());
        QCOMPARE(added->geoLocation().countryCode(), QString());

        // The repeated lookup must return the same pointer, otherwise each request for an unknown
        // name would lengthen the table.
        QCOMPARE(CountryCode::lookup(text), added);
        QCOMPARE(CountryCode::all().size(), before + 1);
        // The sorted list has to include rows added during the run, not just the built-in ones.
        QVERIFY(CountryCode::allSortedByName().contains(added));
    }

    void addedRowsAreNotFoundByTheirPlaceholderCodes()
    {
        // Sites of no known kind carry the country "???". Rows added for other
        // unknown texts must not answer for it, or such a site would show an
        // unrelated name.
        const CountryCode *atlantis = CountryCode::lookup(QStringLiteral("Atlantis"));
        QVERIFY(atlantis->matches(QStringLiteral("???")));
        QCOMPARE(CountryCode::lookup(QStringLiteral("???"))->name(), QStringLiteral("???"));
        QCOMPARE(CountryCode::lookup(QStringLiteral("??"))->name(), QStringLiteral("??"));
        QCOMPARE(CountryCode::lookup(QStringLiteral("Atlantis")), atlantis);
    }

    // Depends on unknownTextAddsOneRow having run before: without its "united states" row, the
    // last indexOf would return -1 and the comparison would fail.
    void sortedByName()
    {
        // Adds a row so that the sorted list is checked with a late entry that starts with an
        // upper-case letter.
        CountryCode::lookup(QStringLiteral("Lemuria"));
        const QList<const CountryCode *> sorted = CountryCode::allSortedByName();
        const QStringList sortedNames = names(sorted);

        // Equal sizes together with the containment check below show that sorting neither loses
        // nor adds rows.
        QCOMPARE(sorted.size(), CountryCode::all().size());
        for (const CountryCode *row : CountryCode::all())
            QVERIFY(sorted.contains(row));
        // The comparison is strict, so it also shows that no two rows share a name.
        for (int i = 1; i < sortedNames.size(); ++i)
            QVERIFY2(sortedNames.at(i - 1) < sortedNames.at(i), qPrintable(sortedNames.at(i)));

        // Pseudo countries are sorted among the others by name instead of being put on top: "Ded"
        // falls between "Cz" and "Den".
        const int dedicated = sortedNames.indexOf(QStringLiteral("Dedicated IP"));
        QCOMPARE(sortedNames.at(dedicated - 1), QStringLiteral("Czech Republic"));
        QCOMPARE(sortedNames.at(dedicated + 1), QStringLiteral("Denmark"));
        const int korea = sortedNames.indexOf(QStringLiteral("Korea, D.P.R.O."));
        QCOMPARE(sortedNames.at(korea + 1), QStringLiteral("Korea, Republic of"));
        // Case-sensitive: upper-case names come before lower-case ones.
        QVERIFY(sortedNames.indexOf(QStringLiteral("Lemuria"))
            < sortedNames.indexOf(QStringLiteral("united states")));
    }

    // Covers the two ways to build an object directly. The six-argument form normalises its codes
    // to upper case, while the three-argument form keeps them as given and fills the remaining
    // values with the defaults of an added row.
    void constructorsOutsideTheTable()
    {
        const CountryCode lowerCase(QStringLiteral("de"), QStringLiteral("deu"),
            QStringLiteral("Germany"), Region::Europe, 52.5, 13.4);
        QCOMPARE(lowerCase.alpha2Code(), QStringLiteral("DE"));
        QCOMPARE(lowerCase.alpha3Code(), QStringLiteral("DEU"));
        QCOMPARE(lowerCase.flagPngPath(), QStringLiteral(":/images/flag_de.png"));
        // matches ignores case, so "deu" fits the stored "DEU"; hasName on the next line does not
        // ignore it.
        QVERIFY(lowerCase.matches(QStringLiteral("deu")));
        QVERIFY(!lowerCase.hasName(QStringLiteral("germany")));

        const CountryCode codesAsGiven(
            QStringLiteral("de"), QStringLiteral("deu"), QStringLiteral("Germany"));
        QCOMPARE(codesAsGiven.alpha2Code(), QStringLiteral("de"));
        QCOMPARE(codesAsGiven.alpha3Code(), QStringLiteral("deu"));
        // Even with a real country code, the short form uses the placeholder flag and not
        // flag_de.png.
        QCOMPARE(codesAsGiven.flagPngPath(), QStringLiteral(":/images/flag__a.png"));
        QCOMPARE(codesAsGiven.region(), Region(Region::All));
        QVERIFY(!codesAsGiven.geoLocation().isValid());
    }

    // Checks that the image paths of the built-in rows lead to usable resources. The list is cut
    // to the first 67 rows because added rows merely repeat the placeholder flag.
    void flagsAreResources()
    {
        // Missing paths are collected and compared at the end, so one absent image does not hide
        // the others.
        QStringList missing;
        for (const CountryCode *country : CountryCode::all().mid(0, builtInRows)) {
            // This row has a path but no image, as the check at the end of the test confirms.
            if (country == CountryCode::randomServerCountry())
                continue;
            // Loading the image proves more than that the file exists: data that cannot be decoded
            // gives a null image as well.
            const QImage png(country->flagPngPath());
            if (png.isNull())
                missing.append(country->flagPngPath());
            QFile svg(country->flagSvgPath());
            // The SVG is not rendered; it has to open and contain an svg tag.
            if (!svg.open(QIODevice::ReadOnly) || !svg.readAll().contains("<svg"))
                missing.append(country->flagSvgPath());
        }
        // These two belong to no built-in row, so the loop above does not reach them and they are
        // named here.
        for (const char *path : { ":/images/flag_empty.png", ":/images/flag_empty.svg" }) {
            if (!QFile::exists(QLatin1String(path)))
                missing.append(QLatin1String(path));
        }
        QCOMPARE(missing, QStringList());

        QVERIFY(!QFile::exists(CountryCode::randomServerCountry()->flagPngPath()));
        QVERIFY(!QFile::exists(CountryCode::unknownCountry()->flagPngPath()));
    }

    void regions_data()
    {
        QTest::addColumn<Region>("region");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("key");

        // A default-constructed Region equals All, which is also what an unknown key falls back
        // to.
        QTest::newRow("all") << Region() << "All"
                             << "all";
        QTest::newRow("asia") << Region(Region::Asia) << "Asia"
                              << "asia";
        QTest::newRow("europe") << Region(Region::Europe) << "Europe"
                                << "europe";
        QTest::newRow("north america") << Region(Region::NorthAmerica) << "North America"
                                       << "north-america";
        QTest::newRow("south america") << Region(Region::SouthAmerica) << "South America"
                                       << "south-america";
        QTest::newRow("oceania") << Region(Region::Oceania) << "Oceania"
                                 << "oceania";
        // The raw number pins Africa as 6, the last valid value; regions uses 0 to 6 as its valid
        // range.
        QTest::newRow("africa") << Region(6) << "Africa"
                                << "africa";
        // Region can hold a number outside its range. Both helpers must answer such a value with a
        // fixed text: 7 and -1 give "Invalid name" and "unknown".
        QTest::newRow("past the end") << Region(7) << "Invalid name"
                                      << "unknown";
        QTest::newRow("negative") << Region(-1) << "Invalid name"
                                  << "unknown";
    }

    // Converts a region to its display name and key, then reads the key back.
    void regions()
    {
        QFETCH(Region, region);
        QFETCH(QString, displayName);
        QFETCH(QString, key);

        QCOMPARE(regionDisplayName(region), displayName);
        QCOMPARE(regionKey(region), key);
        const bool known = region.value() >= 0 && region.value() <= 6;
        // The round trip holds only for valid values: Region(6) gives "africa" and returns as 6,
        // whereas Region(7) gives "unknown", which reads back as All.
        QCOMPARE(regionFromKey(key), known ? region : Region(Region::All));
    }

    // Keys must match exactly. Capitals, a space in place of the hyphen, or padding make the text
    // unknown.
    void regionFromOtherTexts_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("capitalised") << "Europe";
        QTest::newRow("display name") << "North America";
        QTest::newRow("padded") << " asia";
        QTest::newRow("empty") << "";
    }

    void regionFromOtherTexts()
    {
        QFETCH(QString, text);
        QCOMPARE(regionFromKey(text), Region(Region::All));
    }
};

// The moc include below has to follow the class, because a class with Q_OBJECT is defined in this
// source file and not in a header.
KELVORAN_TEST_MAIN(TestCountryCode)
#include "tst_countrycode.moc"
