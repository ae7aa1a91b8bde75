/*
 * Checks the server list model without any window: a test prepares the stored settings and the
 * global site lists, builds a QmlGuiServerListModel and compares its rows, selections and box
 * texts, and what was stored. The order of steps matters, because the model takes the cached
 * sites, the location and the stored choices when it is built. Later sites go in through the
 * helper's setServerSiteDetailsLists(), which sorts and filters them. After a new sorting or
 * filter is set, refreshServerSitesView() or a new site list must follow before the rows are read.
 * Settings and global lists outlive a test, so init() resets both.
 */
#include "TestMain.h"

#include "model/CountryCode.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiServerListModel.h"
#include "qml/QmlGuiServerListModelHelper.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"

#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

using namespace kelvoran::test;

namespace {

// The location comes from the country alone, so two sites of one country would lie at the same
// place. The lookup result is used directly, so countryCode has to be one that CountryCode knows;
// "__A" is the code of the custom site.
ServerSiteDetails site(const QString &id, const QString &countryCode, const QString &city,
    const QString &dedicatedIp = QString(), const QHostAddress &pinnedIp = QHostAddress())
{
    return ServerSiteDetails(id, countryCode, city, OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), CountryCode::lookup(countryCode)->geoLocation(), ProxySettings::DIRECT,
        pinnedIp, false, dedicatedIp, true, false, true, {}, {}, false);
}

// No two sites tie under any order, so every order gives one result.
QList<ServerSiteDetails> pool()
{
    // The order counts: Dallas stands before Berlin and the custom site comes third, so a sorted
    // list can be told from an untouched one. A new site must keep the ids unique, since the tests
    // find and compare sites by id.
    return {
        site("USA-Dallas", "USA", "Dallas"),
        site("DEU-Berlin", "DEU", "Berlin"),
        site("__A-203.0.113.9", "__A", "Office", "203.0.113.9"),
        site("FRA-Paris", "FRA", "Paris", QString(), QHostAddress("192.0.2.1")),
        site("JPN-Tokyo", "JPN", "Tokyo"),
        site("AUT-Vienna", "AUT", "Vienna"),
    };
}

// The cast is unchecked, so the list may hold QmlGuiServer rows only.
QStringList ids(const QList<QObject *> &rows)
{
    QStringList list;
    for (QObject *row : rows)
        list << static_cast<QmlGuiServer *>(row)->serverId();
    return list;
}

// Reduces plain sites to the same string lists as the overload for rows, so a model's list and an
// expected one compare directly.
QStringList ids(const QList<ServerSiteDetails> &sites)
{
    QStringList list;
    for (const ServerSiteDetails &entry : sites)
        list << entry.serverSiteId();
    return list;
}

// Reads the name through the property system, so one helper serves both the sort and the filter
// entries, which are of different classes.
QStringList names(const QList<QObject *> &entries)
{
    QStringList list;
    for (QObject *entry : entries)
        list << entry->property("displayName").toString();
    return list;
}

// The first match wins, and no match gives null, which callers have to check or rule out. T is not
// verified: QmlGuiSorting belongs with sortList(), QmlGuiServerFilter with filterList().
template<typename T> T *entryNamed(const QList<QObject *> &entries, const QString &name)
{
    for (QObject *entry : entries)
        if (entry->property("displayName").toString() == name)
            return static_cast<T *>(entry);
    return nullptr;
}

// What the shared comparators and the filter make of the pool.
QStringList expected(GuiServerSitesOrder *order, const GuiServerFilter &filter)
{
    // Favourites that a test stored are in the settings and not in pool(), so they are loaded into
    // each site before the order and the filter look at it.
    ServerSiteDetailsLists lists(pool());
    GuiSettings settings;
    for (int i = 0; i < lists.count(); ++i)
        lists.at(i).loadSiteSettings(settings);
    lists.sort(order->getComparator());
    return ids(filter.apply(lists));
}

// The key is given without its group: "serversitesorder" reads "preferences/serversitesorder". A
// key that was never written gives an empty string.
QString stored(const char *key)
{
    QSettings settings;
    return settings.value(QStringLiteral("preferences/") + key).toString();
}

} // namespace

// Needed to take the filter out of the QVariant in which QSignalSpy keeps the second argument of
// serverSiteSelected.
Q_DECLARE_METATYPE(GuiServerFilter)

class TestServerListModel : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so no row sees the favourites or choices
    // of the one before.
    void init()
    {
        QSettings plain;
        plain.remove("preferences/serversitesorder");
        plain.remove("preferences/serversiteFilter");
        plain.sync();
        GuiSettings settings;
        // An empty location counts as none, which makes "Proximity" invalid until a test stores a
        // real one.
        settings.setMyLocation(GeoLocation());
        for (const QString &id : ids(pool())) {
            settings.removeFavorite(id);
            settings.removePinnedIp(id);
        }
        // A model built from here on starts without rows, unless the test fills the global lists
        // first.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
    }

    void startsFromTheCacheUnsorted()
    {
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(pool());
        QmlGuiServerListModel model(nullptr);
        // The rows keep the order of the cache although "Custom First" is the selected sorting:
        // the order is first applied by a rebuild.
        QCOMPARE(ids(model.serverList()), ids(pool()));
        // The first selections are objects of their own, not entries.
        QVERIFY(model.selectedServer());
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("USA-Dallas"));
        // Compares pointers: the selected object has the id of the first row but is not that row.
        // After a rebuild with a remembered site it is, as rememberedSiteIsHighlighted() shows.
        QVERIFY(!model.serverList().contains(model.selectedServer()));
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Custom First"));
        QVERIFY(!model.sortList().contains(model.selectedSorting()));
        QCOMPARE(model.selectedFilter()->displayName(), QStringLiteral("All"));
        QVERIFY(!model.filterList().contains(model.selectedFilter()));

        // The position of an entry is also its index in the screen's combo box, so inserting one
        // shifts all that follow.
        QCOMPARE(names(model.filterList()),
            QStringList({ "All", "Dedicated IPs", "Stealth Servers", "ObsTCP", "Favorite", "Asia",
                "Europe", "North America", "South America", "Oceania", "Africa" }));
        QCOMPARE(names(model.sortList()),
            QStringList({ "Custom First", "Alphabetical", "Reverse Alph.", "Usage", "Proximity" }));
        QCOMPARE(model.currentTextSortBox(), QStringLiteral("Custom First"));
        QCOMPARE(model.currentTextFilterBox(), QStringLiteral("All"));
    }

    void emptyCacheGivesNoRowsAndNoHighlight()
    {
        QmlGuiServerListModel model(nullptr);
        QVERIFY(model.serverList().isEmpty());
        // With no site at all the selection is still an object, with an empty id, so it can be
        // read without a null check.
        QVERIFY(model.selectedServer()->serverId().isEmpty());
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists());
        // Asks for a highlight when there is nothing to find; the call has to leave the empty list
        // as it is.
        model.helper()->selectCurrentServer();
        QVERIFY(model.serverList().isEmpty());
    }

    void proximityIsValidOnlyWithALocation_data()
    {
        QTest::addColumn<bool>("located");
        QTest::newRow("no location") << false;
        QTest::newRow("location stored") << true;
    }
    void proximityIsValidOnlyWithALocation()
    {
        QFETCH(bool, located);
        if (located)
            GuiSettings().setMyLocation(GeoLocation("AT", 48.2, 16.4));
        QmlGuiServerListModel model(nullptr);
        // Without a location the right side is false for "Proximity" and true for "Usage"; with
        // one it is true for all entries.
        for (QObject *entry : model.sortList())
            QCOMPARE(entry->property("valid").toBool(),
                located || entry->property("displayName").toString() != "Proximity");
    }

    void storedChoicesNameTheBoxTexts()
    {
        // Both choices are stored before the model exists, because the box texts are read from the
        // model right after it is built, with no rebuild between.
        GuiSettings settings;
        settings.setServerSitesOrder(GuiServerSitesOrder::reverseAlphabetical());
        settings.setServerSiteFilter(
            GuiServerFilter(GuiServerFilter::FilterRegion, Region::Europe));
        QmlGuiServerListModel model(nullptr);
        QCOMPARE(model.currentTextSortBox(), QStringLiteral("Reverse Alph."));
        QCOMPARE(model.currentTextFilterBox(), QStringLiteral("Europe"));
    }

    // Each rebuild sorts with the shared comparators, filters, stores the
    // order at once but not the filter, and recreates every row.
    void rebuildSortsFiltersAndRecreates_data()
    {
        // The names are searched in the model's own lists, so they must match the display names
        // exactly, as in "Reverse Alph.".
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("filter");
        QTest::newRow("custom first, all") << "Custom First"
                                           << "All";
        QTest::newRow("alphabetical, europe") << "Alphabetical"
                                              << "Europe";
        QTest::newRow("reverse, all") << "Reverse Alph."
                                      << "All";
        QTest::newRow("usage, dedicated") << "Usage"
                                          << "Dedicated IPs";
        // The test marks Tokyo and Berlin as favourites, so these two of the six sites are left
        // here.
        QTest::newRow("custom first, favourites") << "Custom First"
                                                  << "Favorite";
    }
    void rebuildSortsFiltersAndRecreates()
    {
        QFETCH(QString, order);
        QFETCH(QString, filter);
        GuiSettings().addFavorite("JPN-Tokyo");
        GuiSettings().addFavorite("DEU-Berlin");
        QmlGuiServerListModel model(nullptr);
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        // A QPointer turns null when its object is destroyed, which is how the test sees that the
        // old rows are gone.
        QPointer<QObject> oldRow = model.serverList().first();
        auto *sorting = entryNamed<QmlGuiSorting>(model.sortList(), order);
        auto *filterEntry = entryNamed<QmlGuiServerFilter>(model.filterList(), filter);
        QVERIFY(sorting && filterEntry);
        // Created after the first fill, so that the signals of that fill are not counted.
        QSignalSpy changes(&model, &QmlGuiServerListModel::serverListChanged);

        model.setSelectedSorting(sorting);
        model.setSelectedFilter(filterEntry);
        model.refreshServerSitesView();
        // Two reports for the three calls together; a setter that rebuilt the list by itself would
        // raise the count.
        QCOMPARE(changes.count(), 2);
        // No event loop has run since the rebuild, so the old rows are deleted at once and not
        // later. A row pointer kept across a rebuild is therefore dangling.
        QVERIFY(oldRow.isNull());
        QCOMPARE(ids(model.serverList()), expected(sorting->order(), filterEntry->filter()));
        QCOMPARE(stored("serversitesorder"), order);
        // Tells something in the rows with another filter: with "Europe" chosen, the stored filter
        // still reads "All".
        QCOMPARE(GuiSettings().serverSiteFilter().displayName(), QStringLiteral("All"));
    }

    // With no sorting or filter chosen, the list shows custom sites first and all of them.
    void nullChoicesMeanCustomFirstAndAll()
    {
        QmlGuiServerListModel model(nullptr);
        // Null is a permitted choice for both setters, and the rebuild puts the defaults in its
        // place.
        model.setSelectedSorting(nullptr);
        model.setSelectedFilter(nullptr);
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        QCOMPARE(ids(model.serverList()),
            expected(GuiServerSitesOrder::customFirst(), GuiServerFilter()));
        // The default that stood in for null is stored too, just like a chosen order.
        QCOMPARE(stored("serversitesorder"), QStringLiteral("Custom First"));
        QSignalSpy chosen(&model, &QmlGuiServerListModel::serverSiteSelected);
        model.serverClicked(static_cast<QmlGuiServer *>(model.serverList().first()));
        QCOMPARE(chosen.count(), 1);
        // Argument 0 of the signal is the site and argument 1 the filter; a null filter is handed
        // on as a real one of type FilterAll.
        QCOMPARE(
            chosen.first().at(1).value<GuiServerFilter>().type(), int(GuiServerFilter::FilterAll));
    }

    void clickStoresTheFilterAndHandsTheSiteOn()
    {
        QmlGuiServerListModel model(nullptr);
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        model.setSelectedFilter(entryNamed<QmlGuiServerFilter>(model.filterList(), "Europe"));
        model.refreshServerSitesView();
        // Rebuilding with "Europe" has not stored it; only the click below does.
        QCOMPARE(GuiSettings().serverSiteFilter().displayName(), QStringLiteral("All"));
        QSignalSpy chosen(&model, &QmlGuiServerListModel::serverSiteSelected);
        auto *row = static_cast<QmlGuiServer *>(model.serverList().first());
        model.serverClicked(row);
        QCOMPARE(GuiSettings().serverSiteFilter().displayName(), QStringLiteral("Europe"));
        QCOMPARE(chosen.count(), 1);
        // The row is read again after the click, so serverClicked() must not rebuild the list and
        // delete it.
        QCOMPARE(chosen.first().at(0).value<ServerSiteDetails>().serverSiteId(), row->serverId());
        QCOMPARE(
            chosen.first().at(1).value<GuiServerFilter>().displayName(), QStringLiteral("Europe"));
    }

    void favouriteIsWrittenAtOnce()
    {
        QmlGuiServerListModel model(nullptr);
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        auto *row = static_cast<QmlGuiServer *>(model.serverList().last());
        QSignalSpy changed(row, &QmlGuiServer::favoriteChanged);
        QVERIFY(!row->favorite());
        // Writes by property name, the way QML does; the result is false if the class declares no
        // such property.
        QVERIFY(row->setProperty("favorite", true));
        QVERIFY(row->favorite());
        QVERIFY(GuiSettings().isFavorite(row->serverId()));
        QCOMPARE(changed.count(), 1);
        // The filter shows it from the next rebuild on.
        const QString id = row->serverId();
        // The rebuild deletes the row, so its id was copied beforehand for the comparisons that
        // follow.
        model.setSelectedFilter(entryNamed<QmlGuiServerFilter>(model.filterList(), "Favorite"));
        model.refreshServerSitesView();
        QCOMPARE(ids(model.serverList()), QStringList { id });
        static_cast<QmlGuiServer *>(model.serverList().first())->setFavorite(false);
        QVERIFY(!GuiSettings().isFavorite(id));
    }

    // The remembered site is highlighted after each rebuild; one the filter
    // hides changes nothing, not even what is remembered.
    void rememberedSiteIsHighlighted()
    {
        QmlGuiServerListModel model(nullptr);
        QmlGuiServerListModelHelper &helper = *model.helper();
        helper.setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        // A newly built site is enough, because the row is found by its id and not by identity.
        helper.selectServer(site("DEU-Berlin", "DEU", "Berlin"));
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("DEU-Berlin"));

        model.setSelectedFilter(entryNamed<QmlGuiServerFilter>(model.filterList(), "Europe"));
        model.setSelectedSorting(entryNamed<QmlGuiSorting>(model.sortList(), "Alphabetical"));
        model.refreshServerSitesView();
        // The highlight is now one of the new rows, so it was looked up again after the old ones
        // were deleted.
        QVERIFY(model.serverList().contains(model.selectedServer()));
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("DEU-Berlin"));

        // "Europe" hides Dallas, so the request finds no row: no signal, and Berlin stays
        // highlighted.
        QSignalSpy selected(&model, &QmlGuiServerListModel::selectedServerChanged);
        helper.selectServer(site("USA-Dallas", "USA", "Dallas"));
        QCOMPARE(selected.count(), 0);
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("DEU-Berlin"));

        model.setSelectedFilter(entryNamed<QmlGuiServerFilter>(model.filterList(), "All"));
        helper.setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        // Dallas is visible again under "All", yet Berlin is highlighted: the request that found
        // no row did not replace the remembered site.
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("DEU-Berlin"));
        QVERIFY(model.serverList().contains(model.selectedServer()));
    }

    void rowsReadTheirSite()
    {
        // Favourite and pinned address are stored before the rows are made, since each row takes
        // them from the settings.
        GuiSettings settings;
        settings.addFavorite("FRA-Paris");
        settings.setPinnedIp("FRA-Paris", QHostAddress("192.0.2.1"));
        settings.setPinnedIpEnabled("FRA-Paris", true);
        QmlGuiServerListModel model(nullptr);
        model.helper()->setServerSiteDetailsLists(ServerSiteDetailsLists(pool()));
        QVERIFY(model.selectServerById("FRA-Paris"));
        const QmlGuiServer *paris = model.selectedServer();
        QCOMPARE(paris->countryName(), QStringLiteral("France"));
        QCOMPARE(paris->cityName(), QStringLiteral("Paris"));
        // The file name uses the two-letter country code in lower case: "FRA" gives "fr".
        QCOMPARE(paris->flag(), QStringLiteral(":/images/flag_fr.png"));
        QCOMPARE(paris->flagSvg(), QStringLiteral(":/images/flag_fr.svg"));
        QVERIFY(paris->pinned());
        QVERIFY(paris->isPinnedEnabled());
        QVERIFY(!paris->dedicated());
        QVERIFY(paris->wireGuardSupported());
        QVERIFY(paris->favorite());
        // Moves the selection to another row, so the values of the Paris row are all checked
        // before this call.
        QVERIFY(model.selectServerById("__A-203.0.113.9"));
        QVERIFY(model.selectedServer()->dedicated());
        QCOMPARE(model.selectedServer()->hostAddress(), QStringLiteral("203.0.113.9"));
    }
};

// The test class is declared in a source file, so the moc output has to be included below it for
// its slots to be known.
KELVORAN_TEST_MAIN(TestServerListModel)
#include "tst_serverlistmodel.moc"
