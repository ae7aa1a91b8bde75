/*
 * Checks the orders in which server sites can be listed: custom first, alphabetical, reverse, by
 * usage and by proximity. Most tests sort the sites of pool() or compare single pairs, after
 * putting usage counts and a location into the state the orders draw on. That state is partly
 * process-wide, so init() renews the home and clears the statistics before each test. The last
 * tests cover how the chosen order is saved and loaded by its label.
 */
#include "TestMain.h"

#include "model/CountryCode.h"
#include "model/ServerSiteDetailsLists.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"
#include "settings/UserStatistics.h"

#include <cmath>
#include <limits>

namespace {

// The defaults make a plain site, neither dedicated nor pinned, placed where its country code is
// looked up. A location passed in is only read during the call and stays the caller's.
ServerSiteDetails site(const QString &id, const QString &countryCode, const QString &city,
    const QString &dedicatedIp = QString(), const QHostAddress &pinnedIp = QHostAddress(),
    const GeoLocation *location = nullptr)
{
    return ServerSiteDetails(id, countryCode, city, OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), location ? *location : CountryCode::lookup(countryCode)->geoLocation(),
        ProxySettings::DIRECT, pinnedIp, false, dedicatedIp, false, false, true, {}, {}, false);
}

// Sites told apart by city; the two Berlin sites are equal under every order
// but the dedicated and pinned ones.
QList<ServerSiteDetails> pool()
{
    // The list is in none of the expected orders, so a sort that did nothing would fail every row.
    // "Home" is both dedicated and pinned, "Office" only dedicated and "Paris" only pinned.
    const QHostAddress pinned(QStringLiteral("192.0.2.1"));
    return {
        site("USA-Dallas", "USA", "Dallas"),
        site("DEU-Berlin", "DEU", "Berlin"),
        site("__A-203.0.113.9", "__A", "Office", "203.0.113.9"),
        site("XYZ-Atlantis", "XYZ", "Atlantis"),
        site("FRA-Paris", "FRA", "Paris", QString(), pinned),
        site("DEU-Frankfurt", "DEU", "Frankfurt"),
        site("__A-198.51.100.4", "__A", "Home", "198.51.100.4", pinned),
        site("DEU-Berlin-2", "DEU", "Berlin"),
        site("AUT-Vienna", "AUT", "Vienna"),
    };
}

QStringList citiesOf(const QList<ServerSiteDetails> &sites)
{
    QStringList cities;
    for (const ServerSiteDetails &entry : sites)
        cities.append(entry.city());
    return cities;
}

using Comparator = GuiServerSitesOrder::Comparator;

// The requirements std::sort places on a comparator, checked on every triple.
QString strictWeakOrderingViolation(const Comparator &less, const QList<ServerSiteDetails> &sites)
{
    // Tries all triples, 729 for the nine sites of pool(), and returns the first broken rule with
    // the cities involved, or an empty string if there is none. The cost grows with the cube of
    // the list, so keep it short.
    const auto equivalent = [&less](const ServerSiteDetails &a, const ServerSiteDetails &b) {
        return !less(a, b) && !less(b, a);
    };
    for (const ServerSiteDetails &a : sites) {
        if (less(a, a))
            return "irreflexivity: " + a.city();
        for (const ServerSiteDetails &b : sites) {
            if (less(a, b) && less(b, a))
                return "asymmetry: " + a.city() + ", " + b.city();
            for (const ServerSiteDetails &c : sites) {
                if (less(a, b) && less(b, c) && !less(a, c))
                    return "transitivity: " + a.city() + ", " + b.city() + ", " + c.city();
                // Catches orders where one site ties with everything: if Nowhere ties with both
                // Vienna and Paris, while Vienna comes before Paris, sorting has no consistent
                // answer.
                if (equivalent(a, b) && equivalent(b, c) && !equivalent(a, c))
                    return "transitive equivalence: " + a.city() + ", " + b.city() + ", "
                        + c.city();
            }
        }
    }
    return QString();
}

// Any name without a branch of its own gives custom first; the "custom" row relies on that. For
// usage, the call to instance() also rebuilds the order from the current statistics.
GuiServerSitesOrder *orderNamed(const QString &name)
{
    if (name == "usage")
        return UsageFrecuencyOrder::instance();
    if (name == "proximity")
        return ProximityOrder::instance();
    if (name == "alphabetical")
        return GuiServerSitesOrder::alphabetical();
    if (name == "reverse")
        return GuiServerSitesOrder::reverseAlphabetical();
    return GuiServerSitesOrder::customFirst();
}

} // namespace

class TestServerOrders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void comparators_data();
    void comparators();
    void proximityStaysOrderedWithUnmeasurableDistances();
    void strongOrders();
    void comparatorFollowsRebuiltOrder();
    void sortingACopyLeavesTheGlobalList();
    void saveAndLoad();
    void unknownLabelGivesCustomFirst();

private:
    QScopedPointer<kelvoran::test::TemporaryHome> m_home;
};

void TestServerOrders::init()
{
    // The old home has to be gone before the new one is set up. The second call alone would
    // construct the new one first and destroy the old one after it.
    m_home.reset();
    m_home.reset(new kelvoran::test::TemporaryHome);
    // The statistics belong to the process, not to the home, and would carry counts over from the
    // test before.
    UserStatistics::instance().clear();
}

void TestServerOrders::comparators_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("cities");

    QTest::newRow("custom first: dedicated, then pinned, then alphabetical")
        << "custom"
        << QStringList { "Home", "Office", "Paris", "Vienna", "Berlin", "Berlin", "Frankfurt",
               "Dallas", "Atlantis" };
    // Country name and city: "Dedicated IP" sorts between Austria and France.
    QTest::newRow("alphabetical") << "alphabetical"
                                  << QStringList { "Vienna", "Home", "Office", "Paris", "Berlin",
                                         "Berlin", "Frankfurt", "Dallas", "Atlantis" };
    QTest::newRow("reverse alphabetical")
        << "reverse"
        << QStringList { "Atlantis", "Dallas", "Frankfurt", "Berlin", "Berlin", "Paris", "Office",
               "Home", "Vienna" };
    // Frankfurt has 5 uses; Vienna and Dallas tie at 2, so Austria goes before the United States.
    // The rest have none and follow alphabetically.
    QTest::newRow("usage: most used, ties alphabetical")
        << "usage"
        << QStringList { "Frankfurt", "Vienna", "Dallas", "Home", "Office", "Paris", "Berlin",
               "Berlin", "Atlantis" };
    // From Vienna: Germany, France, the sites without a place (0, 0), America.
    QTest::newRow("proximity: nearest, ties alphabetical")
        << "proximity"
        << QStringList { "Vienna", "Berlin", "Berlin", "Frankfurt", "Paris", "Home", "Office",
               "Atlantis", "Dallas" };
}

void TestServerOrders::comparators()
{
    QFETCH(QString, order);
    QFETCH(QStringList, cities);

    UserStatistics::Map &usage = UserStatistics::instance();
    // Counts go by site ID. "XYZ-Elsewhere" matches no site in the pool, so its count of 9 must
    // not affect the result. They have to be in place before orderNamed() builds the order.
    usage.insert("DEU-Frankfurt", 5);
    usage.insert("USA-Dallas", 2);
    usage.insert("AUT-Vienna", 2);
    usage.insert("XYZ-Elsewhere", 9);
    GuiSettings().setMyLocation(CountryCode::lookup("AUT")->geoLocation());

    const Comparator less = orderNamed(order)->getComparator();
    // Checked before sorting, because std::sort with a comparator that breaks these rules has
    // undefined behaviour.
    QCOMPARE(strictWeakOrderingViolation(less, pool()), QString());

    ServerSiteDetailsLists lists(pool());
    lists.sort(less);
    QCOMPARE(citiesOf(lists.serverSites()), cities);
}

void TestServerOrders::proximityStaysOrderedWithUnmeasurableDistances()
{
    // Every comparison with NaN is false, so a plain "<" on distances would make this site equal
    // to all others and break the ordering rules.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GeoLocation nowhere(QString(), nan, nan);
    QList<ServerSiteDetails> sites = pool();
    // Its country is Germany, which alphabetically belongs in the middle, and it is inserted in
    // the middle too. Only the treatment of its distance can bring it last.
    sites.insert(3, site("ZZZ-Nowhere", "DEU", "Nowhere", QString(), QHostAddress(), &nowhere));

    GuiSettings().setMyLocation(CountryCode::lookup("AUT")->geoLocation());
    const Comparator less = ProximityOrder::instance()->getComparator();
    QCOMPARE(strictWeakOrderingViolation(less, sites), QString());

    ServerSiteDetailsLists lists(sites);
    lists.sort(less);
    QCOMPARE(citiesOf(lists.serverSites()).last(), QStringLiteral("Nowhere"));
}

// The strong orders are three-way: -1 if the first site comes first, 1 if the second does, 0 for a
// tie.
void TestServerOrders::strongOrders()
{
    const ServerSiteDetails berlin = site("DEU-Berlin", "DEU", "Berlin");
    const ServerSiteDetails berlin2 = site("DEU-Berlin-2", "DEU", "Berlin");
    const ServerSiteDetails dallas = site("USA-Dallas", "USA", "Dallas");

    const auto usage = GuiServerSitesOrder::getUsageFrecuencyStrongOrder(
        { { "DEU-Berlin", 5u }, { "USA-Dallas", 2u } });
    QCOMPARE(usage(berlin, dallas), -1);
    QCOMPARE(usage(dallas, berlin), 1);
    // Neither ID has a count, so both stand at 0. The strong order reports the tie, while the
    // usage comparator would go on to the alphabetical order.
    QCOMPARE(usage(berlin2, site("AUT-Vienna", "AUT", "Vienna")), 0);

    const auto alphabetical = GuiServerSitesOrder::getAlphabeticalStrongOrder();
    const auto reverse = GuiServerSitesOrder::getReversalAlphabeticalStrongOrder();
    QCOMPARE(alphabetical(berlin, dallas), -1);
    QCOMPARE(reverse(berlin, dallas), 1);
    QCOMPARE(alphabetical(berlin, berlin2), 0);
    QCOMPARE(reverse(berlin, berlin2), 0);
    // Case counts: "GermanyBerlin" < "Germanya".
    QCOMPARE(alphabetical(berlin, site("DEU-a", "DEU", "a")), -1);
    // No separator between country and city: "Germany-EastAlpha" < "GermanyBerlin",
    // where a space after the country would put Berlin first. An unknown country
    // sorts under its own text.
    QCOMPARE(alphabetical(berlin, site("XX-Alpha", "Germany-East", "Alpha")), 1);
}

void TestServerOrders::comparatorFollowsRebuiltOrder()
{
    const ServerSiteDetails berlin = site("DEU-Berlin", "DEU", "Berlin");
    const ServerSiteDetails dallas = site("USA-Dallas", "USA", "Dallas");

    // Built before any usage: purely alphabetical.
    const Comparator less = UsageFrecuencyOrder::instance()->getComparator();
    QVERIFY(less(berlin, dallas));

    UserStatistics::recordUsage(UserStatistics::instance(), dallas);
    QVERIFY2(less(berlin, dallas), "the order changes only when it is rebuilt");
    // Called only for its effect: it rebuilds the order with Dallas at one use and Berlin at none.
    // The comparator obtained earlier follows, so it reads the shared order and holds no copy.
    UsageFrecuencyOrder::instance();
    QVERIFY(less(dallas, berlin));
}

void TestServerOrders::sortingACopyLeavesTheGlobalList()
{
    // Sorting the copy must not reach the global list through shared data. The list is emptied
    // again at the end, since it outlives the test.
    globalServerSiteDetailsLists() = ServerSiteDetailsLists(pool());
    ServerSiteDetailsLists copy = globalServerSiteDetailsLists();
    copy.sort(GuiServerSitesOrder::alphabetical()->getComparator());

    QCOMPARE(citiesOf(globalServerSiteDetailsLists().serverSites()), citiesOf(pool()));
    QCOMPARE(copy.serverSites().first().city(), QStringLiteral("Vienna"));
    globalServerSiteDetailsLists() = ServerSiteDetailsLists();
}

void TestServerOrders::saveAndLoad()
{
    const QList<GuiServerSitesOrder *> orders = GuiServerSitesOrder::availableOrders();
    QStringList labels;
    QList<int> ids;
    for (GuiServerSitesOrder *order : orders) {
        labels.append(order->displayName());
        ids.append(order->typeId());
    }
    QCOMPARE(labels,
        QStringList({ "Custom First", "Alphabetical", "Reverse Alph.", "Usage", "Proximity" }));
    // The IDs follow the order in which the choices are listed, so moving an entry changes this
    // list as well as the labels.
    QCOMPARE(ids, QList<int>({ 0, 1, 2, 3, 4 }));

    for (GuiServerSitesOrder *order : orders) {
        // Saved through one object and read through another, so the choice has to pass through the
        // stored settings.
        GuiSettings().setServerSitesOrder(order);
        GuiSettings settings;
        QCOMPARE(settings.serverSitesOrder(), order);
    }
    QSettings raw(m_home->settingsFilePath(), QSettings::IniFormat);
    // The loop saved Proximity last. The file holds the label, not the ID, so renaming a label
    // makes choices saved under the old text unknown, and they load as custom first.
    QCOMPARE(raw.value("preferences/serversitesorder").toString(), QStringLiteral("Proximity"));

    // Proximity loads without a stored location; it only is not offered as available.
    QVERIFY(!ProximityOrder::instance()->isAvailable());
    GuiSettings().setMyLocation(CountryCode::lookup("AUT")->geoLocation());
    QVERIFY(ProximityOrder::instance()->isAvailable());
}

// Covers both ways to have no usable choice: nothing stored yet, and a stored text that matches
// none of the labels.
void TestServerOrders::unknownLabelGivesCustomFirst()
{
    QCOMPARE(GuiSettings().serverSitesOrder(), GuiServerSitesOrder::customFirst());

    QSettings raw(m_home->settingsFilePath(), QSettings::IniFormat);
    raw.setValue("preferences/serversitesorder", "Benutzerdefiniert zuerst");
    raw.sync();
    QCOMPARE(GuiSettings().serverSitesOrder(), GuiServerSitesOrder::customFirst());
}

KELVORAN_TEST_MAIN(TestServerOrders)
#include "tst_serverorders.moc"
