/*
 * Checks how lists of server sites and stealth locations are read from and written to JSON, and
 * how site lists are searched, filtered and copied. The site tests build records through a small
 * helper or a shared fixture of six sites, then reduce the resulting lists to their ids, so that
 * one comparison covers content, order and length. Tests of malformed or missing input also
 * capture debug output, because some bad input is logged and some is dropped silently, and both
 * outcomes are pinned here.
 */
#include "LogCapture.h"
#include "TestMain.h"

#include "model/ServerSiteDetailsLists.h"
#include "model/StealthServerLocation.h"

#include <QJsonArray>

using kelvoran::test::LogCapture;

namespace {

// Sites built here have default protocol details and false as the last argument, the one that is
// true for the favorite in Kinds. They therefore turn up only in subsets chosen by country.
ServerSiteDetails site(const QString &id, const QString &countryCode, const QString &city)
{
    return ServerSiteDetails(id, countryCode, city, OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT, QHostAddress(), false, QString(),
        false, false, true, {}, {}, false);
}

// A site of each kind the subsets tell apart.
struct Kinds {
    ServerSiteDetails dedicated;
    ServerSiteDetails stealth;
    ServerSiteDetails obfuscated;
    ServerSiteDetails favorite;
    ServerSiteDetails asian;
    ServerSiteDetails unknownCountry;

    Kinds()
    {
        // "__A" matches no country, so this site appears in Region::All but in none of the single
        // regions tested.
        dedicated = ServerSiteDetails("__A-203.0.113.9", "__A", "Office", OpenVpnDetails(),
            OpenConnectDetails(), WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT,
            QHostAddress(), false, "203.0.113.9", false, false, true, {}, {}, false);
        const OpenVpnConnectionDetails tcp(1, { "AES-256-GCM" }, 443, QString(), 0, false);
        const OpenVpnConnectionDetails obsTcp(1, { "AES-256-GCM" }, 443, QString(), 0, true);
        stealth = ServerSiteDetails("DEU-Berlin", "DEU", "Berlin",
            OpenVpnDetails({ tcp }, true, { 8388 }), OpenConnectDetails(), WireGuardDetails(),
            GeoLocation(), ProxySettings::DIRECT, QHostAddress(), false, QString(), true, false,
            false, {}, {}, false);
        obfuscated
            = ServerSiteDetails("FRA-Paris", "FRA", "Paris", OpenVpnDetails({ obsTcp }, false, {}),
                OpenConnectDetails(), WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT,
                QHostAddress(), false, QString(), true, false, false, {}, {}, false);
        // The country code is lower case on purpose: the site must still be found under
        // Region::NorthAmerica.
        favorite = ServerSiteDetails("USA-Dallas", "usa", "Dallas", OpenVpnDetails(),
            OpenConnectDetails(), WireGuardDetails(), GeoLocation(), ProxySettings::DIRECT,
            QHostAddress(), false, QString(), false, false, true, {}, {}, true);
        // A two-letter code, where the other sites use three letters; the region lookup has to
        // accept both.
        asian = site("JPN-Tokyo", "JP", "Tokyo");
        unknownCountry = site("XYZ-Atlantis", "XYZ", "Atlantis");
    }

    ServerSiteDetailsLists lists() const
    {
        // Paris comes before Berlin here, so the Europe subset must be FRA-Paris, DEU-Berlin. A
        // filter that sorted by id would swap them and fail.
        return ServerSiteDetailsLists(
            { unknownCountry, favorite, obfuscated, dedicated, asian, stealth });
    }
};

// Keeps order, duplicates and empty ids, so a placeholder record shows up as "" and is not lost
// from the comparison.
QStringList idsOf(const QList<ServerSiteDetails> &sites)
{
    QStringList ids;
    for (const ServerSiteDetails &site : sites)
        ids.append(site.serverSiteId());
    return ids;
}

} // namespace

// Qt Test runs the private slots as test functions, except that a slot ending in _data supplies
// the rows for the slot of the same name without that ending.
class TestServerSiteLists : public QObject {
    Q_OBJECT

private slots:
    void jsonRoundTripKeepsOrder();
    void everyElementGivesOneSite();
    void payloadWithoutList_data();
    void payloadWithoutList();
    void findAndContains();
    void subsetsKeepOrder();
    void copiesAreIndependent();
    void stealthLocations();
    void stealthLocationPayloads();
};

void TestServerSiteLists::jsonRoundTripKeepsOrder()
{
    const Kinds kinds;
    const ServerSiteDetailsLists lists = kinds.lists();

    const QJsonArray array = lists.toJson();
    QCOMPARE(array.size(), lists.count());
    // Each record is wrapped in an object whose single key is "server-detail"; reading expects the
    // same wrapper.
    for (const QJsonValue &element : array)
        QCOMPARE(element.toObject().keys(), QStringList { "server-detail" });

    const ServerSiteDetailsLists read
        = ServerSiteDetailsLists::fromJsonObject({ { "all-servers-details", array } });
    QCOMPARE(idsOf(read.serverSites()), idsOf(lists.serverSites()));
    // The record's own form carries the kinds the subsets look at.
    QCOMPARE(idsOf(dedicatedIpServerSites(read)), QStringList { "__A-203.0.113.9" });
    QCOMPARE(idsOf(shadowSocksServerSites(read)), QStringList { "DEU-Berlin" });
    QCOMPARE(idsOf(obfuscatedServerSites(read)), QStringList { "FRA-Paris" });
    QCOMPARE(idsOf(favoriteServerSites(read)), QStringList { "USA-Dallas" });

    QVERIFY(ServerSiteDetailsLists::fromJson(QJsonArray()).isEmpty());
    QCOMPARE(ServerSiteDetailsLists::fromJson(QJsonArray()).count(), 0);
}

void TestServerSiteLists::everyElementGivesOneSite()
{
    // Two good records surround three bad elements: an object without the wrapper key, a plain
    // number, and a wrapped record that has only an id.
    const QJsonObject good = site("AUT-Vienna", "AUT", "Vienna").toJson();
    const QJsonArray array { good, QJsonObject { { "other", 1 } }, 5,
        QJsonObject { { "server-detail", QJsonObject { { "ServerId", "x" } } } }, good };

    LogCapture capture;
    const ServerSiteDetailsLists lists = ServerSiteDetailsLists::fromJson(array);

    // Bad elements are not removed, whatever the log text says: each leaves a site with an empty
    // id in its place, so five elements give five sites. The incomplete record loses even its id
    // "x".
    QCOMPARE(idsOf(lists.serverSites()), QStringList({ "AUT-Vienna", "", "", "", "AUT-Vienna" }));
    QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 3);
    for (const QString &line : capture.defaultLines(QtDebugMsg))
        QVERIFY2(line.startsWith("Skipping Json malformed"), qPrintable(line));
}

void TestServerSiteLists::payloadWithoutList_data()
{
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<bool>("logged");

    QTest::newRow("empty") << QJsonObject() << true;
    QTest::newRow("other keys") << QJsonObject { { "all-stealth-servers", QJsonArray() } } << true;
    // A missing key is logged, but a key holding the wrong type gives an empty list with no
    // message.
    QTest::newRow("not an array") << QJsonObject { { "all-servers-details", "none" } } << false;
}

void TestServerSiteLists::payloadWithoutList()
{
    QFETCH(QJsonObject, payload);
    QFETCH(bool, logged);

    LogCapture capture;
    QVERIFY(ServerSiteDetailsLists::fromJsonObject(payload).isEmpty());
    QCOMPARE(capture.defaultLines(QtDebugMsg),
        logged ? QStringList { "Parameters empty" } : QStringList());
}

void TestServerSiteLists::findAndContains()
{
    // Both sites share an id, and the city tells which one a lookup returned: the first match
    // wins.
    const ServerSiteDetailsLists lists(
        { site("AUT-Vienna", "AUT", "first"), site("AUT-Vienna", "AUT", "second") });

    QCOMPARE(findServerSiteDetails(lists, "AUT-Vienna").city(), QStringLiteral("first"));
    // Ids are matched case-sensitively, and a miss returns a record with an empty id, which
    // callers must check for.
    QVERIFY(findServerSiteDetails(lists, "aut-vienna").serverSiteId().isEmpty());
    QVERIFY(findServerSiteDetails(ServerSiteDetailsLists(), "AUT-Vienna").serverSiteId().isEmpty());

    // Only the id counts for membership: a different country and city still match, while one
    // trailing space in the id does not.
    QVERIFY(lists.contains(site("AUT-Vienna", "DEU", "elsewhere")));
    QVERIFY(!lists.contains(site("AUT-Vienna ", "AUT", "first")));
}

void TestServerSiteLists::subsetsKeepOrder()
{
    const Kinds kinds;
    const ServerSiteDetailsLists lists = kinds.lists();

    const QStringList all = idsOf(lists.serverSites());
    // Region::All also keeps the sites whose country is not recognised.
    QCOMPARE(idsOf(serverSitesInRegion(lists, Region::All)), all);
    // Country codes go through the country table: alpha-2, any case.
    QCOMPARE(idsOf(serverSitesInRegion(lists, Region::Europe)),
        QStringList({ "FRA-Paris", "DEU-Berlin" }));
    QCOMPARE(idsOf(serverSitesInRegion(lists, Region::NorthAmerica)), QStringList { "USA-Dallas" });
    QCOMPARE(idsOf(serverSitesInRegion(lists, Region::Asia)), QStringList { "JPN-Tokyo" });
    QVERIFY(serverSitesInRegion(lists, Region::Africa).isEmpty());

    QVERIFY(dedicatedIpServerSites(ServerSiteDetailsLists()).isEmpty());
}

void TestServerSiteLists::copiesAreIndependent()
{
    const ServerSiteDetails vienna = site("AUT-Vienna", "AUT", "Vienna");
    ServerSiteDetailsLists original({ vienna, site("DEU-Berlin", "DEU", "Berlin") });
    ServerSiteDetailsLists copy = original;

    // Writes through the reference that at() returns. If the two lists shared storage, the
    // original would now start with FRA-Paris.
    copy.at(0) = site("FRA-Paris", "FRA", "Paris");
    // Sorts by descending id, so FRA-Paris stays ahead of DEU-Berlin; ascending order would swap
    // them.
    copy.sort([](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        return a.serverSiteId() > b.serverSiteId();
    });

    QCOMPARE(idsOf(original.serverSites()), QStringList({ "AUT-Vienna", "DEU-Berlin" }));
    QCOMPARE(idsOf(copy.serverSites()), QStringList({ "FRA-Paris", "DEU-Berlin" }));
}

void TestServerSiteLists::stealthLocations()
{
    // One complete location, one without a city, and one whose country code is a number.
    const QJsonArray array { QJsonObject { { "CountryCode", "NLD" }, { "City", "Amsterdam" } },
        QJsonObject { { "CountryCode", "SWE" } },
        QJsonObject { { "CountryCode", 7 }, { "City", "Stockholm" } } };

    LogCapture capture;
    const QList<StealthServerLocation> locations = stealthServerLocationsFromJson(array);

    QCOMPARE(locations.size(), 3);
    QCOMPARE(locations[0].countryCode(), QStringLiteral("NLD"));
    QCOMPARE(locations[0].city(), QStringLiteral("Amsterdam"));
    // A missing key discards the whole element, so "SWE" is lost too, yet a blank location keeps
    // its place. A value of the wrong type blanks only that field: Stockholm survives and nothing
    // is logged, hence the single message.
    QVERIFY(locations[1].countryCode().isNull());
    QVERIFY(locations[1].city().isNull());
    QVERIFY(locations[2].countryCode().isEmpty());
    QCOMPARE(locations[2].city(), QStringLiteral("Stockholm"));
    QCOMPARE(capture.defaultLines(QtDebugMsg).size(), 1);
    QVERIFY(capture.defaultLines(QtDebugMsg).first().startsWith("Skipping Json malformed"));

    const QList<StealthServerLocation> written { { "NLD", "Amsterdam" }, { "SWE", "Stockholm" } };
    const QJsonArray writtenArray = stealthServerLocationsToJson(written);
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping;
    // without them the comma between the pairs would split the macro argument.
    QCOMPARE(writtenArray.first().toObject(),
        (QJsonObject { { "CountryCode", "NLD" }, { "City", "Amsterdam" } }));
    const QList<StealthServerLocation> read = stealthServerLocationsFromJson(writtenArray);
    QCOMPARE(read.size(), 2);
    QCOMPARE(read[1].city(), QStringLiteral("Stockholm"));
}

void TestServerSiteLists::stealthLocationPayloads()
{
    LogCapture capture;
    QVERIFY(stealthServerLocationsFromJsonObject({ { "all-stealth-servers", 3 } }).isEmpty());
    // Has to come before the next call, since the same capture goes on collecting and that call
    // does log.
    QVERIFY(capture.defaultLines(QtDebugMsg).isEmpty());

    // The key of the site list is not accepted for stealth locations, so this counts as a missing
    // list.
    QVERIFY(stealthServerLocationsFromJsonObject({ { "all-servers-details", QJsonArray() } })
                .isEmpty());
    QCOMPARE(capture.defaultLines(QtDebugMsg), QStringList { "Parameters empty" });

    const QJsonObject payload { { "all-stealth-servers",
        QJsonArray { QJsonObject { { "CountryCode", "NLD" }, { "City", "Amsterdam" } } } } };
    QCOMPARE(
        stealthServerLocationsFromJsonObject(payload).first().countryCode(), QStringLiteral("NLD"));
}

// The test class is declared in a source file, so the moc output for its Q_OBJECT has to be
// included below, after the class definition.
KELVORAN_TEST_MAIN(TestServerSiteLists)
#include "tst_serversitelists.moc"
