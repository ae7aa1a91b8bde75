/*
 * Drives the connect screen's two real QML documents, modern and classic, against a main window
 * whose backend only records calls. A test sets up a catalogue, chooses a site through the server
 * list's signal, then acts either directly on the document's items, through Qt's synthetic events
 * or through the X server. It checks the result on three sides: the properties the items show, the
 * state of the connect model and the stored settings, and the startVpn request that reached the
 * recorded calls. The server lists and the settings are shared by the whole process, so the
 * fixture fills and empties the lists, and init() resets the settings that a test relies on. Input
 * or layout that needs the event loop is waited for with the QTRY macros, while plain comparisons
 * show that a change happened within the call itself.
 */
#include "ComboThroughX.h"
#include "ConnectScreenFixture.h"
#include "EventCount.h"
#include "LinkTools.h"
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "OpenVpnRowTable.h"
#include "ScreenDocumentView.h"
#include "ScreenGrab.h"
#include "SettledScene.h"
#include "TestMain.h"
#include "TestTime.h"
#include "ThemeRows.h"
#include "XDriver.h"

#include "model/OpenVpnConfigCipher.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/TunnelType.h"
#include "qml/QmlGuiConnectModel.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

using namespace kelvoran::test;

namespace {

// The theme names come from the data rows; whatever is not "modern" gets the classic document.
QString document(const QString &theme)
{
    return theme == "modern" ? "qrc:qml/modern/ModernConnectScreen.qml"
                             : "qrc:qml/classic/ClassicConnectScreen.qml";
}

// The result is in scene coordinates, which is what QTest::mouseClick expects on the window. It is
// worked out from the present layout, so call it after the window is shown and after any
// scrolling.
QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Every OpenVPN row in use: UDP and TCP, stunnel on 443, WsTunnel on 80 (or
// the ports given), two ShadowSocks and two WsTunnel ports, no WireGuard.
ServerSiteDetails rotterdam(const QList<int> &wsTunnelOpenVpnPorts = { 80 })
{
    // The tests lean on these differences: two protocols make the protocol combo usable, port 443
    // has two ciphers where 80 has one, and the lists of two ports give the tunnel port combos a
    // real choice. Cutting an entry greys a combo and fails the tests that pick from it.
    return ServerSiteDetails("NLD-Rotterdam", "NLD", "Rotterdam",
        OpenVpnDetails(
            { OpenVpnConnectionDetails(0, { "AES-256-GCM" }, 1194, "", 0, false),
                tcp(443, { "AES-256-GCM", "AES-128-GCM" }, "", 8443), tcp(80, { "AES-256-GCM" }) },
            true, { 8388, 8390 }),
        OpenConnectDetails(), WireGuardDetails(), GeoLocation(QString(), 51.92, 4.48),
        ProxySettings::DIRECT, QHostAddress(), false, QString(), true, false, false, { 8458, 9443 },
        wsTunnelOpenVpnPorts, false);
}

// Chooses the entry with the text as a user does: the index first, then the
// activation.
bool pick(QQuickItem *box, const QString &text)
{
    // The entries are read at the moment of the call, so a combo whose list depends on another one
    // must be picked from after that other one.
    const QVariantList entries = box->property("model").toList();
    for (int i = 0; i < entries.size(); ++i) {
        QVariant shown;
        // A function declared in QML takes and returns QVariant, so the call must be made with
        // these types to be found. Asking the document for the text means that the comparison uses
        // what the user would read, not the entry's own data.
        QMetaObject::invokeMethod(
            box, "entryText", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, entries.at(i)));
        if (shown.toString() == text) {
            // The index goes first because its change handlers run inside this call; the
            // activation that follows then finds the new entry already current.
            box->setProperty("currentIndex", i);
            return QMetaObject::invokeMethod(box, "activated", Q_ARG(int, i));
        }
    }
    // No entry has that text: the combo is left as it was, and the caller's QVERIFY reports it.
    return false;
}

// Takes the first start only, so a test that cares about repeated starts has to check
// startRequests() as well. Without a start the object is empty and its values read as empty
// strings or 0, which makes the comparisons fail instead of crash.
QJsonObject startParameters(const RecordingBackend &backend)
{
    for (const RecordedCall &call : backend.calls)
        if (call.text == "startVpn")
            return call.json.value("parameters").toObject();
    return QJsonObject();
}

// The colour is taken from the combo's content item, the one that draws the current text, because
// the combo itself has no such colour to ask for.
QColor textColour(QQuickItem *box)
{
    return box->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
}

// Scrolls the classic option rows until the item is in view.
void scrollTo(QQuickItem *item)
{
    // Climbs from the item to an ancestor named "optionRows". Where there is none, nothing is
    // moved, so a test that runs for both themes can call this without asking which one it has.
    for (QQuickItem *i = item->parentItem(); i; i = i->parentItem())
        if (i->objectName() == "optionRows") {
            // Measured against the moving content item and not the viewport, so the value does not
            // depend on how far the rows are already scrolled.
            const qreal top
                = item->mapToItem(i->property("contentItem").value<QQuickItem *>(), QPointF(0, 0))
                      .y();
            // Puts the item's lower edge on the viewport's lower edge: an item at 500 with a
            // height of 40 in a viewport of 300 gives 240. An item that fits without scrolling
            // would give a negative value, and the maximum keeps that at 0.
            i->setProperty("contentY", qMax(0.0, top + item->height() - i->height()));
        }
}

QVariant read(QObject *object, const char *name)
{
    // The item's own QML context is passed because an attached property such as Accessible.role is
    // resolved through the imports of the document; without it the name would not be found.
    return QQmlProperty::read(object, QString::fromLatin1(name), qmlContext(object));
}

// The connect screen of a main window on a recording backend, its document
// shown in a window of its own.
struct ConnectScreen {
    // The members do the work in their declared order: the catalogue fills the global lists, the
    // fixture builds the window, and only then does the body hand over the lists and load the
    // document. With the default argument the screen starts without any server.
    explicit ConnectScreen(
        const QString &theme, const ServerSiteDetailsLists &lists = ServerSiteDetailsLists())
        : catalogue(lists)
    {
        // With empty lists no update is sent at all, so the window stays in the state it chose for
        // itself at construction.
        if (!lists.isEmpty())
            fixture.controller().updateServerSiteLists(lists);
        // Created last, so that the document's first bindings already see the model with its
        // lists.
        view.reset(
            new ScreenDocumentView(fixture.controller().mainModel().data(), document(theme)));
    }
    // The process-wide lists, in place before the window decides whether they are empty.
    struct Catalogue {
        // Ties the global lists to the life of one screen. It is a type of its own so that the
        // assignment can happen during member initialisation, ahead of the fixture, which the
        // constructor's body could not do.
        explicit Catalogue(const ServerSiteDetailsLists &lists)
        {
            globalServerSiteDetailsLists() = lists;
        }
        // Empties the lists again, so that the next test's window does not start with this one's
        // servers.
        ~Catalogue() { globalServerSiteDetailsLists() = ServerSiteDetailsLists(); }
    };

    // The site chosen on the server list, with the filter "All".
    void choose(const ServerSiteDetails &site)
    {
        // Emits the list's own signal from outside, so the choice takes the controller's normal
        // path to the connect model and no server list has to be shown.
        emit fixture.controller().serverListModel()->serverSiteSelected(
            site, GuiServerFilter(1, Region::All));
    }
    // Shows the screen, opens the modern drawer and chooses OpenVPN over TCP
    // on port 443, all through X as a person does.
    bool showWithTcp443ThroughX()
    {
        // Input sent through X goes to the real window, which therefore has to be on the screen
        // and hold the focus before the first click.
        if (!view->show() || !XDriver::focus(view->view.winId()))
            return false;
        // Only a document with a drawer takes this branch; in the classic one the combos are
        // reached directly.
        if (QQuickItem *drawer = item("connectDrawer")) {
            if (!XDriver::click(item("burgerButton"))
                || !QTest::qWaitFor(
                    [drawer] { return drawer->y() == 0.0; }, kelvoran::test::scaled(5000)))
                return false;
        }
        // The order matters: the ports offered are those of the chosen protocol, and 443 exists
        // under TCP only. The second choice is not tried if the first one fails.
        return chooseThroughX(item("protocolSelect_openVpn243"), "TCP")
            && chooseThroughX(item("portSelect_openVpn243"), "443");
    }
    QmlGuiConnectModel &model() const { return *fixture.controller().connectModel(); }
    QmlMainModel &mainModel() const { return *fixture.controller().mainModel(); }
    QQuickItem *item(const QString &name) const { return view->item(name); }
    // Keeps the recorded calls whose text contains "startVpn". The tests compare the size of this
    // list, with 1 for exactly one connection and 0 for none.
    QStringList startRequests() const { return texts(fixture.backend.calls).filter("startVpn"); }

    // The order of these three is part of the design. The catalogue must come before the fixture,
    // as its constructor sets the lists the window looks at. Destruction runs the other way round:
    // the view goes first, while the models it is bound to still exist, and the lists are cleared
    // last.
    Catalogue catalogue;
    MainWindowFixture fixture;
    QScopedPointer<ScreenDocumentView> view;
};

// The object names that both documents must have. They are the contract between the documents and
// these tests: a name is looked up whether or not its item is visible, so a row hidden for the
// present tunnel type still has to exist.
const QStringList commonNames { "tunnelTypeLabel", "tunnelTypeSelect", "protocolLabel_openVpn243",
    "protocolSelect_openVpn243", "openConnectProtocolLabel", "openConnectProtocolSelect",
    "portLabel_openVpn243", "portSelect_openVpn243", "cipherLabel_openVpn243",
    "cipherSelect_openVpn243", "stunnelCheckbox_openVpn243", "shadowsocksCheckbox_openVpn243",
    "wsstunnelCheckbox", "wsstunnelPortSelect", "wireguardPortLabel", "wireguardPortSelect",
    "dedicatedIpLabel", "dedicatedIp", "remoteIpLabel", "remoteIp", "remoteIpForget", "pinServerIp",
    "autoConnectOnStartUp", "country", "city", "flag", "status", "fastatus", "connectButton",
    "settings", "selectServerSite", "signUpLabel", "stealthIcon", "stealthLabel", "sslInfoIcon",
    "sslInfoLabel", "obsTCPIcon", "obsTCPLabel" };

} // namespace

// Each test builds a ConnectScreen of its own and compares the document's collected warnings with
// an empty list, so a binding error fails the test even when everything it looked at was right.
// Tests with rows get them from the slot of the same name ending in _data, which Qt Test calls for
// the rows and does not run as a test.
class TestConnectScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The backend has to be chosen before the first Quick window exists; later calls would
        // have no effect on it. Software rendering also removes the need for a graphics driver.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // Lets the exit status travel through queued signals and signal spies, which need the type
        // to be known by name at run time.
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    void init()
    {
        // Runs before each data row too. Settings outlive a screen: classicFocusAndTabOrder()
        // switches accessibility on, which changes the description of the settings button, and
        // pinHeartAndAutoConnect() expects its site not to be a favourite at the start.
        GuiSettings settings;
        settings.setAccessibilityEnabled(false);
        for (const ServerSiteDetails &site : fullCatalogue().serverSites())
            settings.removeFavorite(site.serverSiteId());
    }

    // Holds the rows for the tests that only vary the theme; their own _data slots forward to it.
    void themes_data() { addThemeRows(); }

    void loadsWithEveryName_data() { addThemeAndCatalogueRows(); }
    void loadsWithEveryName()
    {
        QFETCH(QString, theme);
        QFETCH(bool, withCatalogue);
        ConnectScreen screen(theme, withCatalogue ? fullCatalogue() : ServerSiteDetailsLists());
        QVERIFY(screen.view->show());
        QCOMPARE(screen.view->root()->objectName(), QStringLiteral("connectWidget"));
        // A copy of the shared list, since the modern theme adds its drawer and the two buttons
        // for it.
        QStringList names = commonNames;
        if (theme == "modern")
            names << "burgerButton"
                  << "burgerButtonMenu"
                  << "connectDrawer";
        for (const QString &name : names)
            QVERIFY2(screen.item(name), qPrintable(name));
        // The model must agree with the catalogue the screen was built with, which shows that the
        // global lists were in place in time.
        QCOMPARE(screen.model().serverListEmpty(), !withCatalogue);
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // An empty catalogue leaves every combo empty and disabled; the tunnel
    // type reads "TunnelType", protocol and port nothing.
    void emptyCombos_data() { themes_data(); }
    void emptyCombos()
    {
        QFETCH(QString, theme);
        // No lists are given, so the window is built with an empty catalogue.
        ConnectScreen screen(theme);
        QVERIFY(screen.view->show());
        QQuickItem *tunnelType = screen.item("tunnelTypeSelect");
        QCOMPARE(tunnelType->property("displayText").toString(), QStringLiteral("TunnelType"));
        QVERIFY(!tunnelType->isEnabled());
        for (const char *name : { "protocolSelect_openVpn243", "portSelect_openVpn243" }) {
            QQuickItem *box = screen.item(name);
            QCOMPARE(box->property("displayText").toString(), QString());
            QVERIFY2(!box->isEnabled(), name);
        }
        // With no server there is nothing to connect to, so Connect itself has to be off as well.
        QVERIFY(!screen.model().connectEnable());
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // Bound to lists and indexes; a choice is reported before the call
    // returns; single entries are grey; labels and ciphers that name no
    // entry leave the combo without one.
    void combosFollowTheModel_data() { themes_data(); }
    void combosFollowTheModel()
    {
        QFETCH(QString, theme);
        // The catalogue also holds a second site, while the tunnel types below must be those of
        // the chosen site alone: one entry, shown but disabled.
        ConnectScreen screen(theme, catalogue({ rotterdam(), berlin() }));
        screen.choose(rotterdam());
        QVERIFY(screen.view->show());
        QmlGuiConnectModel &model = screen.model();
        QQuickItem *tunnelType = screen.item("tunnelTypeSelect");
        QQuickItem *protocol = screen.item("protocolSelect_openVpn243");
        QQuickItem *port = screen.item("portSelect_openVpn243");
        QQuickItem *cipher = screen.item("cipherSelect_openVpn243");
        QCOMPARE(tunnelType->property("displayText").toString(), QStringLiteral("OpenVPN"));
        QVERIFY(!tunnelType->isEnabled()); // one tunnel type only
        QCOMPARE(textColour(tunnelType), QColor("grey"));
        // The site has three port groups but only two protocols, since 443 and 80 are both TCP.
        QCOMPARE(protocol->property("count").toInt(), 2);
        QVERIFY(protocol->isEnabled());
        QCOMPARE(protocol->property("displayText").toString(),
            model.selectedOpenVpnConnectVia()->displayName());

        // The user's choice reaches the model within the same call.
        QVERIFY(pick(protocol, "TCP"));
        // A plain comparison on purpose: waiting here would also accept a choice that arrives
        // later through the event loop.
        QCOMPARE(model.selectedOpenVpnConnectVia()->displayName(), QStringLiteral("TCP"));
        QVERIFY(port->isEnabled());
        QVERIFY(pick(port, "443"));
        QCOMPARE(port->property("displayText").toString(), model.portOpenVpnAt());
        // The label shows the entry's text, but the connection is made from the port group.
        // Checking both proves that the group moved along with the text.
        QCOMPARE(cipherOptionsLabel(model.selectedPortGroup()), QStringLiteral("443"));
        // The model names another entry: the combo reports it back at once.
        model.setPortOpenVpnAt("80");
        // Nobody touched the combo here, so this shows the binding from the model to the index;
        // the next line shows the way back, where the new index has selected the group for 80.
        QCOMPARE(port->property("displayText").toString(), QStringLiteral("80"));
        QCOMPARE(cipherOptionsLabel(model.selectedPortGroup()), QStringLiteral("80"));
        // Back to 443, because the group for 80 has a single cipher and its cipher combo would
        // offer no choice.
        QVERIFY(pick(port, "443"));
        QCOMPARE(cipher->property("count").toInt(), 2);
        QVERIFY(cipher->isEnabled());
        QVERIFY(pick(cipher, "AES-128-GCM"));
        QCOMPARE(model.cipherTextOpenVpn(), QStringLiteral("AES-128-GCM"));

        // A label naming no entry, a cipher not in the list: no entry, no text.
        model.setPortOpenVpnAt("8443 ( nowhere )");
        // The index must become -1 and not stay on the earlier entry, or the combo would show a
        // port that the model no longer names.
        QCOMPARE(port->property("currentIndex").toInt(), -1);
        QCOMPARE(port->property("displayText").toString(), QString());
        model.setCipherTextOpenVpn("BF-CBC");
        QCOMPARE(cipher->property("currentIndex").toInt(), -1);
        QCOMPARE(cipher->property("displayText").toString(), QString());
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The strategies' table of OpenVPN rows, with each real document's
    // combos reporting their entries back.
    void openVpnRowsThroughTheDocuments_data() { openVpnRowTable(); }
    void openVpnRowsThroughTheDocuments()
    {
        // The data rows belong to the table, so the theme is a loop inside the test: each row is
        // run through both documents with a fresh screen.
        for (const char *theme : { "modern", "classic" }) {
            const ServerSiteDetails record = storeOpenVpnRow();
            ConnectScreen screen(theme, catalogue({ record }));
            // Created after the screen, so that messages from building the window are not among
            // those the row is compared with.
            LogCapture log;
            // The stored settings are loaded before the site is set, and the tunnel type is
            // checked in between, while no site has been chosen yet.
            screen.model().helper()->loadConnectSettings();
            QCOMPARE(screen.model().selectedTunnelType(), TunnelType::openVpn());
            QFETCH(int, filter);
            screen.model().helper()->setServerSite(record, GuiServerFilter(filter, Region::All));
            compareOpenVpnRow(screen.model(), log);
            // A failed comparison inside the helper only leaves the helper. Without this check the
            // loop would go on with the next theme and report follow-up failures.
            if (QTest::currentTestFailed())
                return;
            // The row table looks at the model alone; this adds that the document shows the same
            // port.
            QCOMPARE(screen.item("portSelect_openVpn243")->property("displayText").toString(),
                screen.model().portOpenVpnAt());
            QCOMPARE(screen.view->warnings(), QStringList());
        }
    }

    // The ShadowSocks port combo, and in the modern theme the WsTunnel one,
    // open only while their box is ticked and they hold two entries.
    void tunnelPortCombos_data() { themes_data(); }
    void tunnelPortCombos()
    {
        QFETCH(QString, theme);
        ConnectScreen screen(theme, catalogue({ rotterdam() }));
        screen.choose(rotterdam());
        QVERIFY(screen.view->show());
        QmlGuiConnectModel &model = screen.model();
        // TCP on port 80 is the combination for which this site offers WsTunnel, which the check
        // of enableWsstunnel() confirms.
        QVERIFY(pick(screen.item("protocolSelect_openVpn243"), "TCP"));
        QVERIFY(pick(screen.item("portSelect_openVpn243"), "80"));
        QVERIFY(model.enableWsstunnel());
        model.setEnableShadowsocks(true);
        // The second port is made the selected one, so that the text 8390 cannot come from a combo
        // that simply shows its first entry.
        model.setShadowSocksPorts({ 8388, 8390 }, 8390);
        QQuickItem *shadowSocks = screen.item("shadowSocksPort");
        QQuickItem *wsTunnel = screen.item("wsstunnelPortSelect");
        // The modern rows sit in the drawer, so the combo can only become visible once that is
        // open.
        model.setShowConnectDrawer(true);
        QTRY_VERIFY(shadowSocks->isVisible());
        QCOMPARE(shadowSocks->property("displayText").toString(), QStringLiteral("8390"));
        model.setCheckShadowsocks(false);
        QVERIFY(!shadowSocks->isEnabled());
        model.setCheckShadowsocks(true);
        QVERIFY(shadowSocks->isEnabled());
        QVERIFY(pick(shadowSocks, "8388"));
        QCOMPARE(model.shadowSocksIndex(), 0);
        QCOMPARE(model.selectedShadowSocksPort(), 8388);
        // The box stays ticked here: one port leaves nothing to choose, and that alone has to
        // close the combo.
        model.setShadowSocksPorts({ 8388 }, 8388);
        QVERIFY(!shadowSocks->isEnabled());

        model.setCheckWsstunnel(false);
        // The themes differ here: the classic combo stays open with its box unticked, and the
        // modern one closes.
        QCOMPARE(wsTunnel->isEnabled(), theme == "classic");
        model.setCheckWsstunnel(true);
        QVERIFY(wsTunnel->isEnabled());
        QVERIFY(pick(wsTunnel, "9443"));
        // The site's WsTunnel ports are 8458 and 9443, so the second entry has index 1.
        QCOMPARE(model.indexWsstunnelPort(), 1);
        QCOMPARE(wsTunnel->property("displayText").toString(),
            QString::number(model.selectedWsTunnelPort()));
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The round button: a press through X inside the circle starts one
    // connection; a corner of the picture, or a press while Connect is off,
    // starts nothing; the pointer follows the same test.
    void roundButton_data()
    {
        // "where" names a point on the button, "connectEnable" is the flag given to the model, and
        // "starts" says both whether a connection follows and whether the hand cursor shows.
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("connectEnable");
        QTest::addColumn<bool>("starts");
        QTest::newRow("centre") << "centre" << true << true;
        QTest::newRow("near the rim") << "rim" << true << true;
        QTest::newRow("corner") << "corner" << true << false;
        QTest::newRow("centre, Connect off") << "centre" << false << false;
    }
    void roundButton()
    {
        QFETCH(QString, where);
        QFETCH(bool, connectEnable);
        QFETCH(bool, starts);
        ConnectScreen screen("modern", fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        // Set after the screen is up, so it overrides whatever the choice of the site made of the
        // flag.
        screen.model().setConnectEnable(connectEnable);
        QQuickItem *button = screen.item("connectButton");
        auto *area = screen.view->root()->findChild<QQuickItem *>("connectMouseArea");
        // Points in the button's own coordinates, with the circle's centre at (100, 100). For the
        // rim, 97 / 1.4142 is about 68.6, so (168.6, 168.6) lies 97 away from the centre along the
        // diagonal. The corner (8, 8) is about 130 away: within the item's rectangle but outside
        // the circle.
        const QPointF local = where == "centre" ? QPointF(100, 100)
            : where == "rim"                    ? QPointF(100 + 97 / 1.4142, 100 + 97 / 1.4142)
                                                : QPointF(8, 8);
        const QPoint global = button->mapToGlobal(local).toPoint();
        QVERIFY(XDriver::moveTo(global));
        // Waiting for the cursor also makes sure that the pointer's move has been handled before
        // the click is sent to the same place.
        QTRY_COMPARE(area->property("cursorShape").toInt(),
            int(starts ? Qt::PointingHandCursor : Qt::ArrowCursor));
        // Counter and spy are set up before the click, since an event that arrives earlier than
        // its observer would be missed.
        const EventCount releases(&screen.view->view, QEvent::MouseButtonRelease);
        QSignalSpy clicked(area, SIGNAL(clicked(QQuickMouseEvent *)));
        QVERIFY(XDriver::clickAt(global));
        // Handled once the release arrived: a click the button refused
        // schedules no start for later either.
        QTRY_COMPARE(releases.count(), 1);
        // A refused press must not even become a click of the mouse area, so the count is 0 there
        // and not merely without effect.
        QCOMPARE(clicked.count(), starts ? 1 : 0);
        QTRY_COMPARE(screen.startRequests().size(), starts ? 1 : 0);
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // Classic: a click, Return or Space starts one connection, and so does
    // a double click through X.
    void classicConnectButton_data()
    {
        QTest::addColumn<QString>("how");
        // The mouse buttons released in the window on the way.
        QTest::addColumn<int>("releases");
        // A key press releases no mouse button, hence 0 for the two keys, while the double click
        // brings 2.
        QTest::newRow("click") << "click" << 1;
        QTest::newRow("return") << "return" << 0;
        QTest::newRow("space") << "space" << 0;
        QTest::newRow("double click through X") << "double click through X" << 2;
    }
    void classicConnectButton()
    {
        QFETCH(QString, how);
        QFETCH(int, releases);
        ConnectScreen screen("classic", fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        QQuickItem *button = screen.item("connectButton");
        // Checked beforehand, so that the disabled button at the end can only be the result of the
        // start.
        QVERIFY(screen.model().connectEnable());
        const EventCount released(&screen.view->view, QEvent::MouseButtonRelease);
        if (how == "click") {
            QTest::mouseClick(
                &screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(button));
        } else if (how == "double click through X") {
            QVERIFY(XDriver::focus(screen.view->view.winId()));
            // Both clicks come from one xdotool call, 80 ms apart. Two calls would add the start
            // of a process between them, and the pair might no longer count as a double click.
            QVERIFY(
                XDriver::xdotool({ "mousemove", QString::number(XDriver::globalCentre(button).x()),
                    QString::number(XDriver::globalCentre(button).y()), "click", "--repeat", "2",
                    "--delay", "80", "1" }));
        } else {
            // Keys go to the item with the focus, so the button has to have it before the key is
            // sent.
            button->forceActiveFocus();
            QTest::keyClick(&screen.view->view, how == "return" ? Qt::Key_Return : Qt::Key_Space);
        }
        // Every click handled, the second through X included; the start took
        // Connect away, so nothing after it starts again.
        QTRY_COMPARE(released.count(), releases);
        // One start is expected in every row: for the double click, two releases must still give a
        // single request.
        QTRY_COMPARE(screen.startRequests().size(), 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(startParameters(screen.fixture.backend).value("serversite").toString(),
            QStringLiteral("FRA-Paris"));
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // One path per theme only through X: a protocol and a port chosen in
    // the combos, a tunnel ticked, Connect pressed; the backend gets one
    // start with exactly those choices.
    void chosenThroughX_data() { themes_data(); }
    void chosenThroughX()
    {
        QFETCH(QString, theme);
        ConnectScreen screen(theme, catalogue({ rotterdam() }));
        screen.choose(rotterdam());
        QVERIFY(screen.showWithTcp443ThroughX());
        QQuickItem *stunnel = screen.item("stunnelCheckbox_openVpn243");
        // The box is usable only for a port that offers the tunnel, and a click sent before the
        // choice of 443 has enabled it would be lost.
        QTRY_VERIFY(stunnel->isEnabled());
        QVERIFY(XDriver::click(stunnel));
        QTRY_VERIFY(screen.model().checkSTunnel());
        if (theme == "modern") {
            // The drawer is closed and its slide waited for, so that the click on Connect cannot
            // land on the drawer instead.
            QVERIFY(XDriver::click(screen.item("burgerButtonMenu")));
            QTRY_VERIFY(!screen.item("connectDrawer")->isVisible());
        }
        QVERIFY(XDriver::click(screen.item("connectButton")));
        QTRY_COMPARE(screen.startRequests().size(), 1);
        const QJsonObject parameters = startParameters(screen.fixture.backend);
        QCOMPARE(parameters.value("tunneltype").toString(), QStringLiteral("OpenVPN"));
        QCOMPARE(parameters.value("serversite").toString(), QStringLiteral("NLD-Rotterdam"));
        QCOMPARE(parameters.value("connectvia").toString(), QStringLiteral("TCP"));
        QCOMPARE(parameters.value("port").toInt(), 443);
        QCOMPARE(parameters.value("securetunnel-mode").toString(),
            QStringLiteral("securetunnel-stunnel"));
        // Gives a second, delayed start the time to show up; without the pause the next check
        // would only repeat the one above.
        QTest::qWait(kelvoran::test::scaled(100));
        QCOMPARE(screen.startRequests().size(), 1);
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The three tunnel boxes clicked in turn through X, each at the place it
    // had before the first click: what a tick brings up (an information row)
    // comes below them, so every click lands on the box it was aimed at and
    // the start asks for the last one ticked.
    void ticksKeepTheBoxesInPlace_data() { themes_data(); }
    void ticksKeepTheBoxesInPlace()
    {
        QFETCH(QString, theme);
        // The default site offers WsTunnel on port 80 only. With 443 added, all three boxes can be
        // ticked on the one port that the helper chooses.
        const ServerSiteDetails site = rotterdam({ 80, 443 });
        ConnectScreen screen(theme, catalogue({ site }));
        screen.choose(site);
        QVERIFY(screen.showWithTcp443ThroughX());
        const QStringList boxes { "stunnelCheckbox_openVpn243", "shadowsocksCheckbox_openVpn243",
            "wsstunnelCheckbox" };
        // Measured once, before any tick. Looking the places up again for each click would hide
        // the very movement this test is about.
        QList<QPoint> places;
        for (const QString &name : boxes) {
            QTRY_VERIFY2(screen.item(name)->isEnabled(), qPrintable(name));
            places << XDriver::globalCentre(screen.item(name));
        }
        // Reads the flags in the order of the boxes, so that an index means the same box in both
        // lists.
        const auto ticked = [&screen] {
            const QmlGuiConnectModel &model = screen.model();
            return QList<bool> { model.checkSTunnel(), model.checkShadowsocks(),
                model.checkWsstunnel() };
        };
        QCOMPARE(ticked(), QList<bool>({ false, false, false }));
        // Visits neighbours in both directions and ends on 1, the ShadowSocks box, which decides
        // the mode expected in the start. No box comes twice in a row, since a second click on a
        // ticked box is not what is tested.
        for (const int box : { 0, 1, 2, 1, 0, 1 }) {
            QVERIFY(XDriver::clickAt(places.at(box)));
            // Exactly one flag may be set after each click: ticking a box has to untick the one
            // before it.
            QList<bool> expected { false, false, false };
            expected[box] = true;
            QTRY_COMPARE(ticked(), expected);
        }
        if (theme == "modern") {
            QVERIFY(XDriver::click(screen.item("burgerButtonMenu")));
            QTRY_VERIFY(!screen.item("connectDrawer")->isVisible());
        }
        QVERIFY(XDriver::click(screen.item("connectButton")));
        QTRY_COMPARE(screen.startRequests().size(), 1);
        QCOMPARE(startParameters(screen.fixture.backend).value("securetunnel-mode").toString(),
            QStringLiteral("securetunnel-shadowsocks"));
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The pin writes the inverse of the model's flag, also after the model
    // changed it itself, before the click handler reads it; the heart
    // toggles the favourite; the auto-connect box stores its state.
    void pinHeartAndAutoConnect_data() { themes_data(); }
    void pinHeartAndAutoConnect()
    {
        QFETCH(QString, theme);
        {
            // The address and its flag are stored before the screen is built, so that choosing the
            // site finds them. The block ends the settings object before the window reads the
            // values.
            GuiSettings settings;
            settings.setPinnedIp("FRA-Paris", QHostAddress("198.51.100.7"));
            settings.setPinnedIpEnabled("FRA-Paris", true);
        }
        // Starts from a known state, as the first click on the box below is expected to turn it
        // on.
        BackendSettings().setAutoConnectOnStartup(false);
        ConnectScreen screen(theme, fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        QmlGuiConnectModel &model = screen.model();
        if (theme == "modern")
            model.setShowConnectDrawer(true);
        QTRY_VERIFY(screen.item("pinServerIp")->isVisible());
        // The flag runs through true, false by a click, true by the model, false by a click and
        // true by a click. After each click the stored setting must match, so a pin that kept a
        // state of its own would be found out at the second click.
        QVERIFY(model.checkPinServerIp());
        QQuickItem *pin = screen.item("pinServerIp");
        QCOMPARE(
            screen.item("remoteIp")->property("text").toString(), QStringLiteral("198.51.100.7"));
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(pin));
        QVERIFY(!model.checkPinServerIp());
        QVERIFY(!GuiSettings().isPinnedIpEnabled("FRA-Paris"));
        // The model turns the flag on by itself; the next click turns it off.
        model.setCheckPinServerIp(true);
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(pin));
        QVERIFY(!model.checkPinServerIp());
        QVERIFY(!GuiSettings().isPinnedIpEnabled("FRA-Paris"));
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(pin));
        QVERIFY(model.checkPinServerIp());
        QVERIFY(GuiSettings().isPinnedIpEnabled("FRA-Paris"));

        QQuickItem *heart = screen.item("favorite");
        // In the classic theme the heart can lie below the visible part of the rows, where a click
        // at its centre would miss it.
        scrollTo(heart);
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(heart));
        QVERIFY(model.favorite());
        QVERIFY(GuiSettings().isFavorite("FRA-Paris"));
        QCOMPARE(heart->property("source").toUrl().toString(),
            QStringLiteral("qrc:images/activeHeart.svg"));
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(heart));
        QVERIFY(!model.favorite());
        QVERIFY(!GuiSettings().isFavorite("FRA-Paris"));

        QQuickItem *autoConnect = screen.item("autoConnectOnStartUp");
        // The click goes 12 from the left edge and not to the centre, so it does not depend on how
        // wide the item is laid out.
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier,
            autoConnect->mapToScene(QPointF(12, autoConnect->height() / 2)).toPoint());
        QVERIFY(model.enableAutoConnect());
        QVERIFY(BackendSettings().autoConnectOnStartup());
        // Besides the model and the setting, the box itself must show the tick.
        QVERIFY(autoConnect->property("checked").toBool());
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier,
            autoConnect->mapToScene(QPointF(12, autoConnect->height() / 2)).toPoint());
        QVERIFY(!BackendSettings().autoConnectOnStartup());
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The modern drawer opens and closes through the model's flag.
    void modernDrawer()
    {
        ConnectScreen screen("modern", fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        QQuickItem *drawer = screen.item("connectDrawer");
        QVERIFY(!drawer->isVisible());
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier,
            sceneCentre(screen.item("burgerButton")));
        // The flag changes within the click, but the drawer slides; so the flag is compared at
        // once and the position is waited for.
        QVERIFY(screen.model().showConnectDrawer());
        QTRY_COMPARE(drawer->y(), 0.0);
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier,
            sceneCentre(screen.item("burgerButtonMenu")));
        QVERIFY(!screen.model().showConnectDrawer());
        QTRY_VERIFY(!drawer->isVisible());
        // This time the model sets the flag, which shows that the drawer still follows it after
        // having been closed by its button.
        screen.model().setShowConnectDrawer(true);
        QTRY_COMPARE(drawer->y(), 0.0);
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The status dialog opens on a true flag, shows the text, stays through
    // Escape and clicks outside, closes by its button with the flag left
    // alone, and opens again on the next true.
    void statusDialog_data() { themes_data(); }
    void statusDialog()
    {
        QFETCH(QString, theme);
        ConnectScreen screen(theme, fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        QmlGuiConnectModel &model = screen.model();
        // Looked up as a plain QObject because a popup in Qt Quick Controls is not an item; its
        // text and button are.
        auto *dialog = screen.view->root()->findChild<QObject *>("statusDialog");
        QVERIFY(dialog);
        QVERIFY(!dialog->property("visible").toBool());
        // The text is set before the flag, as the flag is what opens the dialog.
        model.setLoginStatusError("Login failed: the account has expired");
        model.setLoginStatusHasError(true);
        // "opened" becomes true only when the opening has finished, whereas "visible" is already
        // true during it.
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *text = dialog->findChild<QQuickItem *>("statusDialogText");
        QCOMPARE(text->property("text").toString(),
            QStringLiteral("Login failed: the account has expired"));
        QTest::keyClick(&screen.view->view, Qt::Key_Escape);
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // A dialog that had begun to close would still be visible right after the click, so it
        // gets time to disappear before the check.
        QTest::qWait(kelvoran::test::scaled(100));
        QVERIFY(dialog->property("visible").toBool());
        auto *button = dialog->findChild<QQuickItem *>("statusDialogButton");
        QCOMPARE(button->property("text").toString(),
            theme == "modern" ? QStringLiteral("Ok") : QStringLiteral("Dismiss"));
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier, sceneCentre(button));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(model.loginStatusHasError());
        // The flag is still true at this point, so this sets the value it already has. The dialog
        // must open all the same, which means that the model has to announce this setting even
        // without a change of value.
        model.setLoginStatusHasError(true);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The bars follow their flags; the badge hides the news; texts with an
    // image load nothing; names are plain text.
    void barsAndPlainTexts_data() { themes_data(); }
    void barsAndPlainTexts()
    {
        QFETCH(QString, theme);
        // The advertisement's close button is tested below, so the stored choice to hide
        // advertisements must not be in force from the start.
        GuiSettings().setHideAdvertisements(false);
        // No port is given, so the system picks a free one; the image addresses in the texts below
        // are built with it.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        ServerSiteDetails site = connectSite("FRA", "<b>x</b>", 48.86, 2.35, OpenVpn);
        ConnectScreen screen(theme, catalogue({ site }));
        screen.choose(site);
        QmlMainModel &main = screen.mainModel();
        main.setUpdateText(QString("Update <img src=\"http://127.0.0.1:%1/u.png\"> now")
                               .arg(listener.serverPort()));
        main.setNewAccountLink(
            QString("Sign up <img src=\"http://127.0.0.1:%1/s.png\">").arg(listener.serverPort()));
        QVERIFY(screen.view->show());
        // The texts are already set by now, which shows that a bar is governed by its flag and not
        // by having something to say.
        for (const char *name : { "advertisementBar", "dueDateBar", "updateBar" })
            QVERIFY2(!screen.item(name)->isVisible(), name);
        main.setUpdateAvailable(true);
        main.setNextDueDateWarningVisible(true);
        main.setAdvertisementVisible(true);
        for (const char *name : { "advertisementBar", "dueDateBar", "updateBar" })
            QVERIFY2(screen.item(name)->isVisible(), name);
        // Laid out again on the next frame.
        QTRY_VERIFY(sceneCentre(screen.item("hideAdvertisement")).y() < screen.view->view.height());
        QTest::mouseClick(&screen.view->view, Qt::LeftButton, Qt::NoModifier,
            sceneCentre(screen.item("hideAdvertisement")));
        QVERIFY(!main.advertisementVisible());
        QVERIFY(!screen.item("advertisementBar")->isVisible());
        // The advertisement is gone, so this bar's visibility depends on its own flag only; hiding
        // and showing it again also makes the text with the image be laid out once more.
        main.setUpdateAvailable(false);
        QVERIFY(!screen.item("updateBar")->isVisible());
        main.setUpdateAvailable(true);
        QTest::qWait(kelvoran::test::scaled(300));
        QVERIFY(!listener.waitForNewConnection(kelvoran::test::scaled(200)));

        QQuickItem *city = screen.item("city");
        QCOMPARE(city->property("text").toString(), QStringLiteral("<b>x</b>"));
        // The text property returns the raw string in any format, so the line above could pass
        // with rendered markup. The format is what shows that the tags are drawn as characters.
        QCOMPARE(city->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(screen.item("country")->property("textFormat").toInt(), 0);
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // Clicked through X: an https link in the sign-up text reaches the URL
    // handler, a file: link in a bar does not.
    void linksThroughX_data() { themes_data(); }
    void linksThroughX()
    {
        QFETCH(QString, theme);
        UrlRecorder handler;
        // Both schemes are sent to the recorder, so a file link that got through would be recorded
        // as well, instead of being opened by a desktop program.
        QDesktopServices::setUrlHandler("https", &handler, "open");
        QDesktopServices::setUrlHandler("file", &handler, "open");
        ConnectScreen screen(theme, fullCatalogue());
        screen.choose(paris());
        QmlMainModel &main = screen.mainModel();
        main.setNewAccountLink("Sign up <a href=\"https://www.example.com/signup\">here</a>");
        main.setNextDueDateWarningText("<a href=\"file:///etc/hostname\">local</a>");
        main.setNextDueDateWarningVisible(true);
        QVERIFY(screen.view->show());
        QPoint local;
        // The position is assigned within the condition because a link has none until its text is
        // laid out; each retry asks again, and the last answer is kept for the click.
        QTRY_VERIFY(
            !(local = linkPosition(screen.item("dueDateText"), "file:///etc/hostname")).isNull());
        QVERIFY(XDriver::clickAt(local));
        const QPoint signUp
            = linkPosition(screen.item("signUpLabel"), "https://www.example.com/signup");
        QVERIFY(!signUp.isNull());
        QVERIFY(XDriver::clickAt(signUp));
        // The file link was clicked first, so by the time the https address arrives the earlier
        // click has been handled. Comparing the whole list with one entry therefore covers both
        // links.
        QTRY_COMPARE(handler.opened, QList<QUrl> { QUrl("https://www.example.com/signup") });
        // The handlers hold for the whole process while the recorder is a local object, so they
        // are taken back before it goes.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The classic table of accessible roles, names and descriptions.
    void classicAccessibleNames()
    {
        ConnectScreen screen("classic", catalogue({ rotterdam() }));
        screen.choose(rotterdam());
        QVERIFY(screen.view->show());
        QVERIFY(pick(screen.item("protocolSelect_openVpn243"), "TCP"));
        QVERIFY(pick(screen.item("portSelect_openVpn243"), "80"));
        screen.model().setCheckShadowsocks(true);
        // Built only after the protocol, port and ShadowSocks choices above, because several
        // expected names contain the model's present values. The combos for OpenConnect and
        // WireGuard show the bare label, as this site offers neither. The text expected for the
        // settings button is the one for accessibility switched off, as init() leaves it.
        const struct {
            const char *name;
            QAccessible::Role role;
            QString accessibleName;
            QString description;
        } rows[] = {
            { "selectServerSite", QAccessible::Button, "Select Server", "Select Server" },
            { "tunnelTypeSelect", QAccessible::ComboBox, "TunnelType OpenVPN",
                "Select Tunnel Type" },
            { "protocolSelect_openVpn243", QAccessible::ComboBox,
                "Protocol Type " + screen.model().selectedOpenVpnConnectVia()->displayName(),
                "Select Protocol Type" },
            { "openConnectProtocolSelect", QAccessible::ComboBox, "Protocol Type",
                "Select Protocol Type" },
            { "portSelect_openVpn243", QAccessible::ComboBox,
                "Port " + screen.model().portOpenVpnAt(), "Select Port" },
            { "cipherSelect_openVpn243", QAccessible::ComboBox,
                "Cipher " + screen.model().cipherTextOpenVpn(), "Select Cipher" },
            { "shadowSocksPort", QAccessible::ComboBox,
                QString::number(screen.model().selectedShadowSocksPort()),
                "Select ShadowSocks Port" },
            { "wsstunnelPortSelect", QAccessible::ComboBox,
                "Port " + QString::number(screen.model().selectedWsTunnelPort()), "Select Port" },
            { "wireguardPortSelect", QAccessible::ComboBox, "Port Type", "Select Port" },
            { "stunnelCheckbox_openVpn243", QAccessible::CheckBox, "Stunnel",
                "Check this for Stunnel" },
            { "shadowsocksCheckbox_openVpn243", QAccessible::CheckBox, "ShadowSocks",
                "Check this for ShadowSocks" },
            { "wsstunnelCheckbox", QAccessible::CheckBox, "WssTunnel", "Check this for WssTunnel" },
            { "autoConnectOnStartUp", QAccessible::CheckBox, "Auto connect at Kelvoran launch",
                "Check for Auto connect at Kelvoran launch" },
            { "settings", QAccessible::Button, "Settings",
                "Please enable accessibility for better support, press here to go to settings and "
                "please enable accessibility under General" },
            { "connectButton", QAccessible::Button, "Connect", "Connects VPN" },
            { "signUpLabel", QAccessible::Button, "Sign up", "Opens Sign up Page" },
        };
        for (const auto &row : rows) {
            // The item is checked before its properties are read, so a missing name is reported
            // with the name itself.
            QQuickItem *item = screen.item(row.name);
            QVERIFY2(item, row.name);
            QCOMPARE(read(item, "Accessible.role").toInt(), int(row.role));
            QCOMPARE(read(item, "Accessible.name").toString(), row.accessibleName);
            QCOMPARE(read(item, "Accessible.description").toString(), row.description);
        }
        QQuickItem *status = screen.item("status");
        QCOMPARE(read(status, "Accessible.name").toString(),
            QStringLiteral("Disconnected, now on main screen"));
        QCOMPARE(read(status, "Accessible.description").toString(), QStringLiteral("Disconnected"));
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // With accessibility on, "Disconnected" takes the focus when the classic
    // screen shows; Tab runs auto-connect, "More Settings ...", Connect.
    void classicFocusAndTabOrder()
    {
        // Switched on before the screen is built, so that the document has it from its first
        // evaluation.
        GuiSettings().setAccessibilityEnabled(true);
        ConnectScreen screen("classic", fullCatalogue());
        screen.choose(paris());
        // The root is hidden while the window comes up and shown afterwards, so that the moment
        // the screen appears falls into a window that is already there. That is the moment at
        // which the status takes the focus.
        screen.view->root()->setVisible(false);
        QVERIFY(screen.view->show());
        screen.view->root()->setVisible(true);
        QTRY_VERIFY(screen.item("status")->hasActiveFocus());
        QCOMPARE(read(screen.item("settings"), "Accessible.description").toString(),
            QStringLiteral("Open's Settings Page"));
        // Sets a known starting point, so the two Tab presses test the order alone and not where
        // the focus happened to be.
        screen.item("autoConnectOnStartUp")->forceActiveFocus();
        QTest::keyClick(&screen.view->view, Qt::Key_Tab);
        QVERIFY(screen.item("settings")->hasActiveFocus());
        QTest::keyClick(&screen.view->view, Qt::Key_Tab);
        QVERIFY(screen.item("connectButton")->hasActiveFocus());
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // The modern root is the window "Main" and holds the focus; Tab moves
    // to the gear, a button with its warning.
    void modernAccessibility()
    {
        ConnectScreen screen("modern", fullCatalogue());
        screen.choose(paris());
        QVERIFY(screen.view->show());
        QQuickItem *root = screen.view->root();
        // An item has active focus only in an active window, so the window is activated and waited
        // for before the focus is checked or the Tab key is sent.
        screen.view->view.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&screen.view->view, kelvoran::test::scaled(5000)));
        QCOMPARE(read(root, "Accessible.role").toInt(), int(QAccessible::Window));
        QCOMPARE(read(root, "Accessible.name").toString(), QStringLiteral("Main"));
        QTRY_VERIFY(root->hasActiveFocus());
        QTest::keyClick(&screen.view->view, Qt::Key_Tab);
        QQuickItem *gear = screen.item("settings");
        QVERIFY(gear->hasActiveFocus());
        QCOMPARE(read(gear, "Accessible.role").toInt(), int(QAccessible::Button));
        QCOMPARE(read(gear, "Accessible.name").toString(), QStringLiteral("Settings"));
        // This text belongs to accessibility switched off, the state init() restores before each
        // test.
        QCOMPARE(read(gear, "Accessible.description").toString(),
            QStringLiteral(
                "Warning: This Window does not support accessibility,\nplease press enter "
                "or spacebar here to open settings and enable accessibility under General tab"));
        QCOMPARE(screen.view->warnings(), QStringList());
    }

    // What a person sees, from the X server.
    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("state");
        // Two themes with three states give six rows, and the open drawer is added for the modern
        // theme alone, which makes seven.
        for (const char *theme : { "modern", "classic" })
            for (const char *state : { "empty", "openvpn-all-rows", "wireguard" })
                QTest::addRow("%s, %s", theme, state) << QString(theme) << QString(state);
        QTest::newRow("modern, drawer") << "modern"
                                        << "drawer-open";
    }
    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, state);
        {
            // A pinned address is stored for the site before the window is built, so the pictures
            // of that site include it.
            GuiSettings settings;
            settings.setPinnedIp("NLD-Rotterdam", QHostAddress("198.51.100.7"));
            settings.setPinnedIpEnabled("NLD-Rotterdam", true);
        }
        // The empty state gets no lists at all; the others share one catalogue and differ in the
        // site chosen from it and in what is set afterwards.
        const ServerSiteDetailsLists lists
            = state == "empty" ? ServerSiteDetailsLists() : catalogue({ rotterdam(), berlin() });
        ConnectScreen screen(theme, lists);
        if (state == "openvpn-all-rows" || state == "drawer-open")
            screen.choose(rotterdam());
        else if (state == "wireguard")
            screen.choose(berlin());
        QVERIFY(screen.view->show());
        // Fills in what a plain choice of the site leaves out: the TCP rows, a ticked tunnel and
        // the information icons, whose flags are set directly on the model.
        if (state == "openvpn-all-rows") {
            QVERIFY(pick(screen.item("protocolSelect_openVpn243"), "TCP"));
            QVERIFY(pick(screen.item("portSelect_openVpn243"), "443"));
            screen.model().setCheckShadowsocks(true);
            screen.model().setEnableStealthIcon(true);
            screen.model().setEnableSSLInfo(true);
        }
        if (state == "wireguard") {
            // Choosing the entry by its text requires that this site really offers the type, and
            // the next check confirms that its port row came up.
            QVERIFY(pick(screen.item("tunnelTypeSelect"), "WireGuard"));
            QVERIFY(screen.model().enableWireGuardConfigWidget());
        }
        // Apart from the empty state, the modern pictures are taken with the drawer open, since
        // the option rows are inside it.
        const bool drawerOpen = theme == "modern" && state != "empty";
        if (drawerOpen)
            screen.model().setShowConnectDrawer(true);
        // Waits for the end of the slide in either direction, so that no picture shows the drawer
        // half way. A document without a drawer skips this.
        if (QQuickItem *drawer = screen.item("connectDrawer"))
            QTRY_VERIFY(drawerAtRest(drawer, drawerOpen));
        // The picture is read from the X server and not from the scene, so a frame with the final
        // state must have been drawn first.
        QVERIFY(frameDrawn(screen.view->view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, screen.view->view.winId(), theme, state);
        // init() does not clear pinned addresses, so this test takes back its own.
        GuiSettings().removePinnedIp("NLD-Rotterdam");
        QCOMPARE(screen.view->warnings(), QStringList());
    }
};

// Provides the program's entry point for this class. The generated moc code is included after it
// because a class with Q_OBJECT that is declared in a source file has no header for moc to work
// from.
KELVORAN_TEST_MAIN(TestConnectScreens)
#include "tst_connectscreens.moc"
