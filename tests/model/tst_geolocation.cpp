/*
 * Checks GeoLocation as a value type: when it counts as set, how it compares, its text form, its
 * projection onto a map, distances and its form in QSettings. Most cases are tables in a _data
 * slot that feed the slot of the same name, and two fixed places serve several tests. A coordinate
 * of exactly 0 means not set, and the country code travels with the coordinates but takes no part
 * in comparisons. Tests that care about the code therefore check it separately.
 */
#include "TestMain.h"
#include "model/GeoLocation.h"

#include <QSettings>
#include <QTemporaryDir>
#include <cmath>

// Needed for the location columns in the data tables below.
Q_DECLARE_METATYPE(GeoLocation)

namespace {

// Shared reference places; the expected distance of 523.99 km in distance_data is derived from
// these exact coordinates.
const GeoLocation germany(QStringLiteral("DE"), 52.516667, 13.383333);
const GeoLocation austria(QStringLiteral("AT"), 48.2, 16.35);

} // namespace

class TestGeoLocation : public QObject {
    Q_OBJECT

private slots:
    // One coordinate of exactly 0 is enough to make a location invalid, so a point on the equator
    // or the prime meridian counts as not set.
    void validity_data()
    {
        QTest::addColumn<GeoLocation>("location");
        QTest::addColumn<bool>("valid");

        QTest::newRow("default") << GeoLocation() << false;
        QTest::newRow("latitude 0") << GeoLocation("DE", 0.0, 13.4) << false;
        QTest::newRow("longitude 0") << GeoLocation("DE", 52.5, 0.0) << false;
        // Negative zero compares equal to zero and has to be treated alike.
        QTest::newRow("negative zero") << GeoLocation("DE", -0.0, 13.4) << false;
        QTest::newRow("both set") << austria << true;
        QTest::newRow("south west") << GeoLocation("", -33.433333, -70.666667) << true;
        // There is no tolerance around zero: 1e-9 is already a set coordinate.
        QTest::newRow("near the equator") << GeoLocation("", 1e-9, 1e-9) << true;
    }

    void validity()
    {
        QFETCH(GeoLocation, location);
        QFETCH(bool, valid);
        QCOMPARE(location.isValid(), valid);
    }

    // Equality looks at the coordinates alone. The last two lines change one coordinate each, so
    // both have to take part in the comparison.
    void equalityIgnoresCountryCode()
    {
        const GeoLocation sameSpot(QStringLiteral("XX"), austria.latitude(), austria.longitude());
        QVERIFY(sameSpot == austria);
        QVERIFY(!(sameSpot != austria));
        QVERIFY(germany != austria);
        QVERIFY(GeoLocation("AT", 48.2, 16.0) != austria);
        QVERIFY(GeoLocation("AT", 48.0, 16.35) != austria);
    }

    // Adding and setting change the numbers and leave the country code of the left side in place,
    // even if the right side has another.
    void coordinateChangesKeepCountryCode()
    {
        GeoLocation location(QStringLiteral("AT"), 48.0, 16.0);
        // Adds each coordinate separately: 48.0 + 0.2 gives 48.2 and 16.0 + 0.35 gives 16.35.
        // QCOMPARE on doubles allows for the rounding in such sums.
        location += GeoLocation(QStringLiteral("DE"), 0.2, 0.35);
        QCOMPARE(location.countryCode(), QStringLiteral("AT"));
        QCOMPARE(location.latitude(), 48.2);
        QCOMPARE(location.longitude(), 16.35);

        location.setCoordinates(-1.5, 2.5);
        QCOMPARE(location.countryCode(), QStringLiteral("AT"));
        // The expected value can omit the country code because equality ignores it.
        QVERIFY(location == GeoLocation(QString(), -1.5, 2.5));
    }

    // The format has five decimals, a comma without a space and no country code. Values are
    // rounded, not cut: -70.666667 becomes -70.66667.
    void text_data()
    {
        QTest::addColumn<GeoLocation>("location");
        QTest::addColumn<QString>("text");

        QTest::newRow("austria") << austria << "(48.20000,16.35000)";
        QTest::newRow("rounded, negative")
            << GeoLocation("CL", -33.433333, -70.666667) << "(-33.43333,-70.66667)";
        QTest::newRow("default") << GeoLocation() << "(0.00000,0.00000)";
    }

    void text()
    {
        QFETCH(GeoLocation, location);
        QFETCH(QString, text);
        QCOMPARE(location.toString(), text);
    }

    // Expected x is (longitude + 180) * width / 360, so longitude 90 on a width of 360 gives 270.
    // Expected y starts at half the height and moves by the latitude term times width / (2 * pi),
    // upwards for the north: latitude 45 gives about 100 - 50.5 = 49.5.
    void mercator_data()
    {
        QTest::addColumn<GeoLocation>("location");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");

        // ln(tan(67.5°)) = 0.881374 for latitude 45.
        QTest::newRow("map centre") << GeoLocation("", 0, 0) << 360 << 200 << 180.0 << 100.0;
        QTest::newRow("west edge") << GeoLocation("", 0, -180) << 360 << 200 << 0.0 << 100.0;
        QTest::newRow("north 45") << GeoLocation("", 45, 90) << 360 << 200 << 270.0
                                  << 100.0 - 0.881374 * 360 / (2 * M_PI);
        QTest::newRow("south 45") << GeoLocation("", -45, -90) << 360 << 200 << 90.0
                                  << 100.0 + 0.881374 * 360 / (2 * M_PI);
        // The width scales the latitude term too; the height only moves the equator.
        QTest::newRow("wide map") << GeoLocation("", 45, 90) << 720 << 200 << 540.0
                                  << 100.0 - 0.881374 * 720 / (2 * M_PI);
    }

    void mercator()
    {
        QFETCH(GeoLocation, location);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, x);
        QFETCH(double, y);

        const QPair<double, double> point = location.toMercator(width, height);
        // The tolerance covers the constant 0.881374, which is rounded to six decimals. On the 720
        // wide map that rounding amounts to about 5e-5. The same map puts y near -1, above the
        // upper edge, so the result must not be clamped.
        QVERIFY2(std::abs(point.first - x) < 1e-4, qPrintable(QString::number(point.first)));
        QVERIFY2(std::abs(point.second - y) < 1e-4, qPrintable(QString::number(point.second)));
    }

    // The expected values assume a sphere with a diameter of 12742 km, so the longest possible
    // distance is 12742 * pi / 2, about 20015 km.
    void distance_data()
    {
        QTest::addColumn<GeoLocation>("from");
        QTest::addColumn<GeoLocation>("to");
        QTest::addColumn<double>("kilometres");
        QTest::addColumn<double>("tolerance");

        QTest::newRow("germany to austria") << germany << austria << 523.99 << 0.01;
        // The tolerance is zero: identical points must give exactly 0, not a small remainder or
        // NaN.
        QTest::newRow("same point") << austria << austria << 0.0 << 0.0;
        // The points are 2 degrees apart across longitude 180, not 358, so the short way of about
        // 219 km is expected.
        QTest::newRow("across the date line")
            << GeoLocation("", 10, 179) << GeoLocation("", 10, -179) << 219.01 << 0.01;
        QTest::newRow("pole to pole")
            << GeoLocation("", 90, 1) << GeoLocation("", -90, 1) << 12742 * M_PI / 2 << 1e-6;
        // Opposite points are half a circumference apart, whatever their longitudes.
        QTest::newRow("antipodes")
            << GeoLocation("", 12, 178) << GeoLocation("", -12, -2) << 12742 * M_PI / 2 << 1e-6;
    }

    // Measures both ways, since the distance must not depend on the direction beyond rounding.
    void distance()
    {
        QFETCH(GeoLocation, from);
        QFETCH(GeoLocation, to);
        QFETCH(double, kilometres);
        QFETCH(double, tolerance);

        const double there = from.distanceTo(to);
        const double back = to.distanceTo(from);
        // Uses <= because the same-point row has a tolerance of 0, which < could never meet. A NaN
        // result fails here too.
        QVERIFY2(std::abs(there - kilometres) <= tolerance, qPrintable(QString::number(there)));
        QVERIFY2(std::abs(back - there) < 1e-9, qPrintable(QString::number(back)));
        QVERIFY(there >= 0.0);
    }

    // Fixes the key names in the settings file, which have to stay the same for stored locations
    // to be found again.
    void settingsForm()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("settings.ini"));
        {
            // The writer lives in its own scope because QSettings writes pending changes when it
            // is destroyed, before the reader below is opened.
            QSettings settings(file, QSettings::IniFormat);
            GeoLocation(QStringLiteral("CL"), -33.433333, -70.666667)
                .save(settings, QStringLiteral("my-location"));
            // The name is relative to the open group, so "home" ends up as
            // preferences/home-latitude and so on.
            settings.beginGroup(QStringLiteral("preferences"));
            austria.save(settings, QStringLiteral("home"));
            settings.endGroup();
        }

        QSettings settings(file, QSettings::IniFormat);
        // Compares the complete key list, which also rules out extra keys. It runs before a group
        // is opened, as allKeys would otherwise list just that group.
        QCOMPARE(settings.allKeys(),
            (QStringList { "my-location-countrycode", "my-location-latitude",
                "my-location-longitude", "preferences/home-countrycode",
                "preferences/home-latitude", "preferences/home-longitude" }));

        const GeoLocation chile = GeoLocation::load(settings, QStringLiteral("my-location"));
        QCOMPARE(chile.countryCode(), QStringLiteral("CL"));
        QCOMPARE(chile.latitude(), -33.433333);
        QCOMPARE(chile.longitude(), -70.666667);

        // Loading needs the same group as saving, because the key names are again relative to it.
        settings.beginGroup(QStringLiteral("preferences"));
        const GeoLocation home = GeoLocation::load(settings, QStringLiteral("home"));
        QCOMPARE(home.countryCode(), QStringLiteral("AT"));
        QVERIFY(home == austria);
    }

    // Loading must cope with absent and unreadable values: each one falls back on its own to 0 or
    // an empty code.
    void settingsFormOfMissingOrBrokenValues()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);

        const GeoLocation never = GeoLocation::load(settings, QStringLiteral("my-location"));
        QVERIFY(!never.isValid());
        QCOMPARE(never.countryCode(), QString());
        QCOMPARE(never.latitude(), 0.0);
        QCOMPARE(never.longitude(), 0.0);

        // The text "north" is no number and reads as 0. The longitude and the country code are
        // still loaded, but the zero latitude makes the location as a whole invalid.
        settings.setValue(QStringLiteral("my-location-latitude"), QStringLiteral("north"));
        settings.setValue(QStringLiteral("my-location-longitude"), 16.35);
        settings.setValue(QStringLiteral("my-location-countrycode"), QStringLiteral("AT"));
        const GeoLocation broken = GeoLocation::load(settings, QStringLiteral("my-location"));
        QCOMPARE(broken.latitude(), 0.0);
        QCOMPARE(broken.longitude(), 16.35);
        QVERIFY(!broken.isValid());
    }
};

KELVORAN_TEST_MAIN(TestGeoLocation)
#include "tst_geolocation.moc"
