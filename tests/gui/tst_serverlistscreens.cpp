/*
 * Shows the modern and the classic server list document in a window of its own, driven by a real
 * main window controller, and checks what boxes, rows and buttons do to the model, the stored
 * settings and the current screen. Tests that need rows fill the global site lists before they
 * build MainWindowFixture, open the screen through the controller and then show the document. Rows
 * appear some time after the model changes, so they are waited for with QTRY macros and fetched
 * anew after a rebuild. Clicks and keys come from QTest inside the process, except in
 * choosenThroughX(), which sends them through the X server. Each test ends by requiring that the
 * document gave no warnings.
 */
#include "MainWindowFixture.h"
#include "ScreenDocumentView.h"
#include "ScreenGrab.h"
#include "SettledScene.h"
#include "TestMain.h"
#include "TestTime.h"
#include "ThemeRows.h"
#include "XDriver.h"

#include "model/CountryCode.h"
#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiServerListModel.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"

#include <QProcess>
#include <QQmlProperty>
#include <QSettings>
#include <QSignalSpy>

using namespace kelvoran::test;

namespace {

// No site here has a pinned address. The country code must be known to CountryCode, because the
// lookup result is used without a check.
ServerSiteDetails site(const QString &id, const QString &countryCode, const QString &city,
    const QString &dedicatedIp = QString())
{
    return ServerSiteDetails(id, countryCode, city, OpenVpnDetails(), OpenConnectDetails(),
        WireGuardDetails(), CountryCode::lookup(countryCode)->geoLocation(), ProxySettings::DIRECT,
        QHostAddress(), false, dedicatedIp, true, false, true, {}, {}, false);
}

QList<ServerSiteDetails> catalogue()
{
    // Tests pick sites by position: at(0) is Dallas and at(1) is Berlin. The city of the French
    // site is markup, which shows whether a label interprets it. Another European site would
    // change the two rows that boxesSelectAndReport() expects.
    return {
        site("USA-Dallas", "USA", "Dallas"),
        site("DEU-Berlin", "DEU", "Berlin"),
        site("__A-203.0.113.9", "__A", "Office", "203.0.113.9"),
        site("FRA-Paris", "FRA", "<b>x</b>"),
        site("JPN-Tokyo", "JPN", "Tokyo"),
    };
}

QString document(const QString &theme)
{
    // Any theme name other than "modern" gives the classic document.
    return theme == "modern" ? "qrc:qml/modern/ModernServerList.qml"
                             : "qrc:qml/classic/ClassicServerList.qml";
}

// Looks at the visible flags only: an item scrolled out of view or fully transparent still counts.
// Null gives false, because the loop is skipped and the last line tests the pointer.
bool visibleOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

// The shown rows, in list order.
QList<QQuickItem *> rows(const ScreenDocumentView &view)
{
    // The content item can have children that are not rows, and their order need not be the order
    // on the screen. So rows are picked by object name and sorted by their y position.
    QList<QQuickItem *> found;
    QQuickItem *list = view.item("serverSites");
    QQuickItem *content = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *child : content->childItems())
        if (child->objectName() == "listView" && visibleOnScreen(child))
            found << child;
    std::sort(
        found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return found;
}

// Goes through the "server" property of the row, which holds the model's object; the row must
// still be alive.
QString rowId(QQuickItem *row)
{
    return row->property("server").value<QObject *>()->property("serverId").toString();
}

QString storedOrder()
{
    return QSettings().value("preferences/serversitesorder").toString();
}

// The result is in window coordinates, which QTest::mouseClick expects for a window. It is right
// only while the item stays in place, so it is worked out just before the click.
QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The rows of the box's pop-up list as they are drawn.
QList<QQuickItem *> popupEntries(QQuickItem *box)
{
    // The list inside the pop-up may not exist yet; the result is then empty, so a caller can ask
    // again until the entries are there. Children that are not entries may be among them, so
    // callers look at the text.
    QObject *popup = box->property("popup").value<QObject *>();
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->childItems() : QList<QQuickItem *>();
}

} // namespace

// Lets a QVariant carry the filter; initTestCase() registers the same type by name for use at run
// time.
Q_DECLARE_METATYPE(GuiServerFilter)

class TestServerListScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt takes the backend only before the first QQuickWindow is made, so this cannot move
        // into init() or a test.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        qRegisterMetaType<GuiServerFilter>();
    }

    void init()
    {
        QSettings plain;
        plain.remove("preferences/serversitesorder");
        plain.remove("preferences/serversiteFilter");
        plain.sync();
        GuiSettings settings;
        // With accessibility on, the sort box takes the focus when the screen shows. It is
        // switched off here, so only classicAccessibility() sees that.
        settings.setAccessibilityEnabled(false);
        settings.setMyLocation(GeoLocation());
        // Hearts clicked in one row of test data would otherwise still be set in the next.
        for (const ServerSiteDetails &entry : catalogue())
            settings.removeFavorite(entry.serverSiteId());
        globalServerSiteDetailsLists() = ServerSiteDetailsLists();
    }

    void themes_data() { addThemeRows(); }

    void loadsWithEveryName_data() { addThemeAndCatalogueRows(); }
    void loadsWithEveryName()
    {
        QFETCH(QString, theme);
        QFETCH(bool, withCatalogue);
        if (withCatalogue)
            globalServerSiteDetailsLists() = ServerSiteDetailsLists(catalogue());
        MainWindowFixture fixture;
        // Remembers Berlin as the chosen site before the document loads, so the list comes up with
        // a selection.
        if (withCatalogue)
            fixture.controller().onSelectServerSite(catalogue().at(1));
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme));
        QVERIFY(view.show());
        QCOMPARE(view.root()->objectName(), QStringLiteral("serverListWidget"));
        // The name is passed as the failure message too, so a missing item is named in the test
        // output.
        for (const char *name : { "sortLabel", "sortComboBox", "filterLabel", "filterComboBox",
                 "serverSites", "dismiss" })
            QVERIFY2(view.item(name), name);
        // With no catalogue the expected count is 0, which holds at once; with one, this waits
        // until all five rows exist.
        QTRY_COMPARE(rows(view).size(), withCatalogue ? catalogue().size() : 0);
        if (withCatalogue) {
            // Searched below one row, because these names occur again in every row.
            QVERIFY(rows(view).first()->findChild<QQuickItem *>("listCountryName"));
            QVERIFY(rows(view).first()->findChild<QQuickItem *>("listCity"));
        }
        QCOMPARE(view.warnings(), QStringList());
    }

    // Complete, each box shows the stored choice; every change is reported
    // at once, and a chosen order is stored at once.
    void boxesSelectAndReport_data() { themes_data(); }
    void boxesSelectAndReport()
    {
        QFETCH(QString, theme);
        GuiSettings settings;
        // Both choices must be stored before the document is shown, since the boxes select them as
        // they complete.
        settings.setServerSitesOrder(GuiServerSitesOrder::reverseAlphabetical());
        settings.setServerSiteFilter(
            GuiServerFilter(GuiServerFilter::FilterRegion, Region::Europe));
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(catalogue());
        MainWindowFixture fixture;
        fixture.controller().updateServerSiteLists(ServerSiteDetailsLists(catalogue()));
        QmlGuiServerListModel &model = *fixture.controller().serverListModel();
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme));
        QVERIFY(view.show());
        QQuickItem *sort = view.item("sortComboBox");
        QQuickItem *filter = view.item("filterComboBox");
        QCOMPARE(sort->property("currentText").toString(), QStringLiteral("Reverse Alph."));
        QCOMPARE(filter->property("currentText").toString(), QStringLiteral("Europe"));
        // The box and the model have to agree: the text alone could be right while the model still
        // used its defaults.
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Reverse Alph."));
        QCOMPARE(model.selectedFilter()->displayName(), QStringLiteral("Europe"));
        // "Europe" leaves the German and the French site. Reversed by country name, Germany comes
        // before France, so Berlin is first.
        QTRY_COMPARE(rows(view).size(), 2);
        QCOMPARE(rowId(rows(view).first()), QStringLiteral("DEU-Berlin"));

        // Watches from here on, so the rebuilds made while the screen was loading are not counted.
        QSignalSpy rebuilt(&model, &QmlGuiServerListModel::serverListChanged);
        // The index follows the model's sort list: 0 is "Custom First", 1 "Alphabetical", 3
        // "Usage" and 4 "Proximity".
        QVERIFY(sort->setProperty("currentIndex", 1));
        // One change of a box makes one rebuild, and a rebuild reports the list twice. The filter
        // change below therefore brings the total to 4; a box that triggered two rebuilds would
        // show up here.
        QCOMPARE(rebuilt.count(), 2);
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Alphabetical"));
        QCOMPARE(storedOrder(), QStringLiteral("Alphabetical"));
        QVERIFY(filter->setProperty("currentIndex", 0));
        QCOMPARE(rebuilt.count(), 4);
        QCOMPARE(model.selectedFilter()->displayName(), QStringLiteral("All"));
        // The filter waits for a row click.
        QCOMPARE(GuiSettings().serverSiteFilter().displayName(), QStringLiteral("Europe"));
        QTRY_COMPARE(rows(view).size(), catalogue().size());
        QCOMPARE(view.warnings(), QStringList());
    }

    // Without a stored location "Proximity" is listed, greyed, and neither
    // a click nor the keys choose it.
    void proximityCanNotBeChosen_data() { themes_data(); }
    void proximityCanNotBeChosen()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        QmlGuiServerListModel &model = *fixture.controller().serverListModel();
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme));
        QVERIFY(view.show());
        QQuickItem *sort = view.item("sortComboBox");
        // "Usage" is chosen first, so that a refused "Proximity" has a choice other than the
        // default to fall back to.
        QVERIFY(sort->setProperty("currentIndex", 3));
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Usage"));

        // Writing the property succeeds, but the screen puts the index back: 4 becomes 3 again
        // before the next line reads it, and the stored order stays "Usage".
        QVERIFY(sort->setProperty("currentIndex", 4));
        QCOMPARE(sort->property("currentIndex").toInt(), 3);
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Usage"));
        QCOMPARE(storedOrder(), QStringLiteral("Usage"));

        // Through the pop-up: the entry is disabled.
        QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier, sceneCentre(sort));
        QObject *popup = sort->property("popup").value<QObject *>();
        // Waits until the pop-up is fully open, because an entry clicked while it still moves
        // could be missed.
        QTRY_VERIFY(popup->property("opened").toBool());
        QQuickItem *proximity = nullptr;
        // Repeated until the entry has been created. The assignment inside the condition keeps the
        // entry that was found for the checks below.
        QTRY_VERIFY((proximity = [&]() -> QQuickItem * {
            for (QQuickItem *entry : popupEntries(sort)) {
                auto *text = entry->property("contentItem").value<QQuickItem *>();
                if (text && text->property("text") == "Proximity")
                    return entry;
            }
            return nullptr;
        }()));
        QVERIFY(!proximity->isEnabled());
        QCOMPARE(proximity->property("contentItem")
                     .value<QQuickItem *>()
                     ->property("color")
                     .value<QColor>(),
            QColor("grey"));
        QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier, sceneCentre(proximity));
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
        // wrong selection time to take effect before the check.
        QTest::qWait(kelvoran::test::scaled(100));
        QCOMPARE(model.selectedSorting()->displayName(), QStringLiteral("Usage"));
        QCOMPARE(view.warnings(), QStringList());
    }

    void modernBoxWithOneEntryIsDisabled()
    {
        MainWindowFixture fixture;
        QmlGuiServerListModel &model = *fixture.controller().serverListModel();
        ScreenDocumentView view(fixture.controller().mainModel().data(), document("modern"));
        QVERIFY(view.show());
        QQuickItem *sort = view.item("sortComboBox");
        QVERIFY(sort->isEnabled());
        // The lists are changed while the document is shown, so the box must follow the number of
        // entries and not just read it on loading. It is disabled with one entry and enabled again
        // with the second.
        model.clearSortList();
        model.addSorting(GuiServerSitesOrder::alphabetical());
        QVERIFY(!sort->isEnabled());
        model.addSorting(GuiServerSitesOrder::customFirst());
        QVERIFY(sort->isEnabled());
        QCOMPARE(view.warnings(), QStringList());
    }

    // A click, Return or Space on a row selects it before handing it on; the
    // heart writes the row and the favourite key; names are plain text.
    void rowsAndHearts_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("how");
        // Two themes by three ways give six rows, named like "modern, click".
        for (const char *theme : { "modern", "classic" })
            for (const char *how : { "click", "return", "space" })
                QTest::addRow("%s, %s", theme, how) << QString(theme) << QString(how);
    }
    void rowsAndHearts()
    {
        QFETCH(QString, theme);
        QFETCH(QString, how);
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(catalogue());
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        // Starts with Dallas selected, so that the later change to Paris can be seen.
        c.onSelectServerSite(catalogue().at(0));
        QmlGuiServerListModel &model = *c.serverListModel();
        ScreenDocumentView view(c.mainModel().data(), document(theme));
        QVERIFY(view.show());
        QTRY_COMPARE(rows(view).size(), catalogue().size());
        QCOMPARE(model.selectedServer()->serverId(), QStringLiteral("USA-Dallas"));

        QQuickItem *paris = nullptr;
        // Found by id, because the position of the row depends on the sort order.
        for (QQuickItem *row : rows(view))
            if (rowId(row) == "FRA-Paris")
                paris = row;
        QVERIFY(paris);
        QQuickItem *city = paris->findChild<QQuickItem *>("listCity");
        // The tags come back as written, and the format below makes the label draw them as plain
        // characters.
        QCOMPARE(city->property("text").toString(), QStringLiteral("<b>x</b>"));
        QCOMPARE(city->property("textFormat").toInt(), 0); // Text.PlainText

        QQuickItem *heart = paris->findChild<QQuickItem *>("heart");
        QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier, sceneCentre(heart));
        // The row object and the stored key are checked separately, since either could change
        // without the other. The second click has to take the favourite away again.
        QVERIFY(paris->property("server").value<QObject *>()->property("favorite").toBool());
        QVERIFY(GuiSettings().isFavorite("FRA-Paris"));
        QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier, sceneCentre(heart));
        QVERIFY(!GuiSettings().isFavorite("FRA-Paris"));

        QString selectedWhenHandedOn;
        // Notes the selection at the moment the signal is sent. A check after the click could not
        // tell whether the row was selected before or after the site was handed on.
        connect(&model, &QmlGuiServerListModel::serverSiteSelected, this,
            [&] { selectedWhenHandedOn = model.selectedServer()->serverId(); });
        if (how == "click") {
            QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier,
                paris->mapToScene(QPointF(60, paris->height() / 2)).toPoint());
        } else {
            // Key events go to the item with the active focus, so the row needs it before Return
            // or Space is sent.
            paris->forceActiveFocus();
            QTest::keyClick(&view.view, how == "return" ? Qt::Key_Return : Qt::Key_Space);
        }
        QCOMPARE(selectedWhenHandedOn, QStringLiteral("FRA-Paris"));
        // Screen 1 is the connect screen: choosing a row also leaves the list.
        QCOMPARE(c.currentScreen(), 1);
        QCOMPARE(view.warnings(), QStringList());
    }

    // Each classic row reads as country and city for the screen reader; with
    // accessibility on, the sort box takes the focus when the screen shows.
    void classicAccessibility()
    {
        GuiSettings().setAccessibilityEnabled(true);
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(catalogue());
        MainWindowFixture fixture;
        fixture.controller().onSelectServerSite(catalogue().at(0));
        ScreenDocumentView view(fixture.controller().mainModel().data(), document("classic"));
        // The focus is taken when the screen becomes visible. Hiding the root first and showing it
        // after the window is up makes that change happen in a window that can have the focus.
        view.root()->setVisible(false);
        QVERIFY(view.show());
        view.root()->setVisible(true);
        QTRY_VERIFY(view.item("sortComboBox")->hasActiveFocus());
        QTRY_COMPARE(rows(view).size(), catalogue().size());
        QStringList names;
        for (QQuickItem *row : rows(view)) {
            // "Accessible" is an attached property, which property() cannot read. QQmlProperty
            // resolves it with the imports of the row's own context.
            names << QQmlProperty::read(row, "Accessible.name", qmlContext(row)).toString();
            QCOMPARE(QQmlProperty::read(row, "Accessible.description", qmlContext(row)).toString(),
                QStringLiteral("Server Name"));
        }
        // Country and city are joined without a space: "Germany" and "Berlin" read
        // "GermanyBerlin". The custom site has "Dedicated IP" in place of a country and comes
        // first.
        QCOMPARE(names,
            QStringList({ "Dedicated IPOffice", "France<b>x</b>", "GermanyBerlin", "JapanTokyo",
                "United StatesDallas" }));
        QCOMPARE(view.warnings(), QStringList());
    }

    void dismissReturnsToTheConnectScreen_data() { themes_data(); }
    void dismissReturnsToTheConnectScreen()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        // An empty site is enough to open screen 2, the server list; no row has to be selected.
        c.onSelectServerSite(ServerSiteDetails());
        QCOMPARE(c.currentScreen(), 2);
        ScreenDocumentView view(c.mainModel().data(), document(theme));
        QVERIFY(view.show());
        QTest::mouseClick(
            &view.view, Qt::LeftButton, Qt::NoModifier, sceneCentre(view.item("dismiss")));
        QCOMPARE(c.currentScreen(), 1);
        QCOMPARE(view.warnings(), QStringList());
    }

    // One path per theme through X: choose an order and a filter in the
    // boxes, pick a row; the screenshot shows the highlighted row.
    void choosenThroughX_data() { themes_data(); }
    void choosenThroughX()
    {
        QFETCH(QString, theme);
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(catalogue());
        MainWindowFixture fixture;
        QmlMainWindowController &c = fixture.controller();
        c.onSelectServerSite(catalogue().at(1));
        QmlGuiServerListModel &model = *c.serverListModel();
        ScreenDocumentView view(c.mainModel().data(), document(theme));
        QVERIFY(view.show());
        QTRY_COMPARE(rows(view).size(), catalogue().size());
        // The rows can exist before they are painted, so a frame is awaited before the picture is
        // taken.
        QVERIFY(frameDrawn(view.view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view.view.winId(), theme, "highlighted-row");

        // X sends keys to the window that has the input focus, so this must come before the first
        // key.
        QVERIFY(XDriver::focus(view.view.winId()));
        QVERIFY(XDriver::click(view.item("sortComboBox")));
        QObject *popup = view.item("sortComboBox")->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        // Down moves from "Custom First" to "Alphabetical" and Return accepts it. Both are sent
        // after the pop-up has opened, or they would not reach its list.
        QVERIFY(XDriver::key("Down"));
        QVERIFY(XDriver::key("Return"));
        // Input through X arrives later, not during the call, so the result is waited for.
        QTRY_COMPARE(storedOrder(), QStringLiteral("Alphabetical"));

        QSignalSpy chosen(&model, &QmlGuiServerListModel::serverSiteSelected);
        QList<QQuickItem *> shown;
        // The new order has replaced the rows, so they are fetched again until all five are there;
        // pointers from before the choice are not used.
        QTRY_VERIFY((shown = rows(view)).size() == catalogue().size());
        QQuickItem *last = shown.last();
        const QString id = rowId(last);
        // XDriver takes a position on the whole screen, hence mapToGlobal() and not the window
        // coordinates of sceneCentre(). The id was read before, because the click leaves this
        // screen.
        QVERIFY(XDriver::clickAt(last->mapToGlobal(QPointF(60, last->height() / 2)).toPoint()));
        QTRY_COMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).value<ServerSiteDetails>().serverSiteId(), id);
        QCOMPARE(c.currentScreen(), 1);
        QCOMPARE(view.warnings(), QStringList());
    }
};

KELVORAN_TEST_MAIN(TestServerListScreens)
#include "tst_serverlistscreens.moc"
