/*
 * Drives QML documents through the slots of a main window and checks which items appear, where
 * they sit and which commands reach the backend. A test shows a document, feeds progress or
 * connection events into the window, and compares models and items, with real pointer and key
 * input where a person would act. The fixture, the log capture and the shown screen are built
 * afresh around a test, so recorded commands start empty. Plain checks demand that a change
 * happens within the call, while the QTRY forms wait for animations, timers and input from the X
 * server. Warnings logged at any point in a test fail it during cleanup.
 */
#include "EventCount.h"
#include "LinkTools.h"
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "ScreenGrab.h"
#include "ScreenModelFixture.h"
#include "SettledScene.h"
#include "ShownScreen.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "qml/QmlGuiLoadingModel.h"
#include "qml/QmlGuiLoadingModelHelper.h"
#include "qml/QmlGuiStatusModel.h"
#include "settings/GuiSettings.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QHostAddress>
#include <QProcess>
#include <QQuickWindow>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString whatsMyIp = QStringLiteral("https://support.example/whatsmyip");
// Serves as the default remote address in connectedState(), and is therefore also the accessible
// name expected on the pin.
const QString server = QStringLiteral("198.51.100.10");

// Builds the resource URL from the theme and the screen: "modern" and "LoadingScreen" give
// qrc:qml/modern/ModernLoadingScreen.qml. A theme other than "modern" gets the "Classic" prefix
// but keeps its own directory name.
QString document(const QString &theme, const QString &screen)
{
    const QString capital = theme == "modern" ? "Modern" : "Classic";
    return "qrc:qml/" + theme + '/' + capital + screen + ".qml";
}

ConnectedState connectedState(const QString &state, const QString &remoteIp = server)
{
    ConnectedState connected(
        ConnectedState(openVpnAttempt(), false), state, QString(), "203.0.113.200", remoteIp, "");
    // The detected public address is the same as the remote one, so the state describes a client
    // whose traffic leaves through the server it is connected to.
    connected.setDetectedPublicIp(ConnectedState::DETECTED, QHostAddress(remoteIp), 0);
    return connected;
}

// The list grows for as long as the fixture lives, so a second comparison within one test has to
// include the commands sent earlier.
QStringList commands(const RecordingBackend &backend)
{
    return texts(backend.calls);
}

// An item without an accessibility interface yields "(none)", so the comparison fails with a
// readable value instead of a null pointer being followed.
QString accessibleText(QQuickItem *item, QAccessible::Text kind)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(kind) : QStringLiteral("(none)");
}

// An empty name means either that nothing has the focus or that the focused item has no object
// name; the two can't be told apart here.
QString activeName(const ShownScreen &screen)
{
    QQuickItem *active = screen.view.activeFocusItem();
    return active ? active->objectName() : QString();
}

} // namespace

// The loading and status documents of both themes in a real window on the
// test's X server, bound to the models of a main window's controller over a
// recording backend; a person's clicks and keys go through the server.
class TestLoadingStatusDocuments : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The scene graph backend has to be chosen before the first Quick window is created; a
        // later call has no effect on it.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(installCatalogue());
        m_catalogue = parametersCatalogue();
        QVERIFY(XDriver::moveTo(QPoint(0, 0)));
    }

    void init()
    {
        GuiSettings settings;
        // Pins and favourites are stored settings that outlive a fixture. The pin test leaves
        // dallas pinned, so without this reset the next test would start from a changed state.
        settings.removePinnedIp(dallas);
        settings.removeFavorite(dallas);
        // The capture starts before the fixture is built, so that warnings from building it count
        // as well.
        m_log.reset(new LogCapture(LogCapture::Forwarding::On));
        m_fixture = std::make_unique<MainWindowFixture>();
    }

    void cleanup()
    {
        // The screen goes first because it was built on the fixture's window. The log is read only
        // after both are gone, so warnings from their destruction are included, and it is released
        // before the comparison because a failing QCOMPARE returns at once.
        m_screen.reset();
        m_fixture.reset();
        const QStringList warnings = m_log->lines(QtWarningMsg) + m_log->lines(QtCriticalMsg);
        m_log.reset();
        QCOMPARE(warnings, QStringList());
    }

    void objectNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("names");

        // The expected names are put together from parts: these belong to both screens in both
        // themes, and the lists below add what a screen or the modern theme has on top. A name
        // removed here is no longer checked in any of the four rows.
        const QStringList shared { "logo", "customLogo", "version", "stealthIcon", "stealthLabel",
            "sslInfoIcon", "sslInfoLabel", "obsTCPIcon", "obsTCPLabel", "flag", "country", "city",
            "status", "fastatus", "dueDateBar", "updateBar" };
        const QStringList loading = shared
            + QStringList { "KelvoranProgressMessageGUI", "messageRect", "messageLabel",
                  "fontAwesome", "skip", "disconnect", "timeoutWarning" };
        const QStringList modern { "showMoreIcon", "showMoreText", "favorite" };
        const QStringList status = shared
            + QStringList { "publicIp", "refreshPublicIp", "fasent", "sent", "fareceived",
                  "received", "tunnelTypeNameLabel", "tunnelTypeName", "connectedForLabel",
                  "connectedFor", "protocolLabel", "protocol", "cipherLabel", "cipher",
                  "hmacWidget", "hmacLabel", "hmac", "pfsLabel", "pfsAndTlsVersion", "localIpLabel",
                  "localIp", "remoteIpLabel", "remoteIp", "pinServerIP", "dnsInfoLabel", "dnsName",
                  "disconnect", "advertisementBar", "favorite" };
        QTest::newRow("modern loading")
            << document("modern", "LoadingScreen")
            << loading + modern + QStringList { "closeDrawerIcon", "closeDrawerText" };
        QTest::newRow("classic loading") << document("classic", "LoadingScreen") << loading;
        QTest::newRow("modern status") << document("modern", "StatusScreen")
                                       << status + modern
                + QStringList { "closeDrawerStatusScreen", "closeDrawerStatusScreenText",
                      "dnsInfoRow" };
        QTest::newRow("classic status")
            << document("classic", "StatusScreen") << status + QStringList { "favoriteLabel" };
    }
    void objectNames()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        // The events are delivered before the document is loaded, so this test covers a document
        // that comes up in the middle of an attempt.
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        MainWindow().vpnStartupProgress(progress(4, "PRELIMINARY_CHECKS"));
        show(path);
        QVERIFY(m_screen->root());
        QCOMPARE(m_screen->root()->objectName(),
            path.contains("Loading") ? QStringLiteral("loadingWidget")
                                     : QStringLiteral("statusWidget"));
        // Gathers the absent names instead of stopping at the first, so one failure message lists
        // them all.
        QStringList missing;
        for (const QString &name : names)
            if (!m_screen->object(name))
                missing << name;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void shownOnItsScreenOnly_data() { themes(); }
    // The root item's visibility follows the window's current screen: hidden before an attempt,
    // shown once progress arrives, hidden again on connection. No check here waits, so the switch
    // has to be complete when the window's slot returns.
    void shownOnItsScreenOnly()
    {
        QFETCH(QString, theme);
        show(document(theme, "LoadingScreen"));
        QVERIFY(!m_screen->root()->isVisible());
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QVERIFY(m_screen->root()->isVisible());
        MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        QVERIFY(!m_screen->root()->isVisible());
    }

    // Checks the drawers in both directions: a click must change the model's flag, and the flag
    // must move the drawer. Open means resting at y 0; closed means invisible once the slide has
    // ended, which is why these checks wait.
    void modernDrawers()
    {
        show(document("modern", "LoadingScreen"));
        QQuickItem *drawer = m_screen->item("loadingDrawer");
        QmlGuiLoadingModel &loading = *m_fixture->controller().loadingModel();
        QTRY_VERIFY(!drawer->isVisible());
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QTRY_COMPARE(drawer->y(), 0.0);
        QVERIFY(drawer->isVisible());
        QVERIFY(clickThroughX(m_screen->item("closeDrawerText")));
        QTRY_VERIFY(!loading.showLoadingDrawer());
        QTRY_VERIFY(!drawer->isVisible());
        QVERIFY(clickThroughX(m_screen->item("showMoreText")));
        QTRY_VERIFY(loading.showLoadingDrawer());
        QTRY_COMPARE(drawer->y(), 0.0);

        // This discards the screen that held the loading drawer, so the pointer must not be used
        // again until it is looked up in the new document.
        show(document("modern", "StatusScreen"));
        QmlGuiStatusModel &status = *m_fixture->controller().statusModel();
        MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        drawer = m_screen->item("statusDrawer");
        QTRY_VERIFY(!drawer->isVisible());
        QVERIFY(clickThroughX(m_screen->item("showMoreText")));
        QTRY_VERIFY(status.showStatusDrawer());
        QTRY_COMPARE(drawer->y(), 0.0);
        QVERIFY(clickThroughX(m_screen->item("closeDrawerStatusScreenText")));
        QTRY_VERIFY(!status.showStatusDrawer());
        QTRY_VERIFY(!drawer->isVisible());
        status.setShowStatusDrawer(true);
        // The flag is checked without waiting, so the screen change itself has to close the
        // drawer.
        MainWindow().changeScreen(3);
        QVERIFY(!status.showStatusDrawer());
    }

    void continueOnlyWhileSkippable_data() { themes(); }
    // The same item is followed through three statuses: 4 leaves the button hidden, 5 brings it
    // up, and 3 for the same step takes it away again. The step name stays the same for the last
    // two, so the status alone decides.
    void continueOnlyWhileSkippable()
    {
        QFETCH(QString, theme);
        show(document(theme, "LoadingScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        MainWindow().vpnStartupProgress(progress(4, "CHECKING_DEFAULT_ROUTE"));
        QQuickItem *skip = m_screen->item("skip");
        QVERIFY(!skip->isVisible());
        MainWindow().vpnStartupProgress(progress(5, "LOOKUP_HOSTNAME_BEFORE_CONNECTING"));
        QTRY_VERIFY(skip->isVisible());
        // The click goes to a position worked out once on the screen, so the button and the
        // drawers must have stopped moving or the press could land beside it.
        QTRY_VERIFY(skip->y() >= 0);
        QTRY_VERIFY(drawersAtRest(m_screen->view));
        QVERIFY(clickThroughX(skip));
        QTRY_COMPARE(commands(m_fixture->backend), QStringList { "skipCurrentOperation" });
        MainWindow().vpnStartupProgress(progress(3, "LOOKUP_HOSTNAME_BEFORE_CONNECTING"));
        QVERIFY(!skip->isVisible());
    }

    void warningBar_data() { themes(); }
    void warningBar()
    {
        QFETCH(QString, theme);
        show(document(theme, "LoadingScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QQuickItem *bar = m_screen->item("timeoutWarningBar");
        QQuickItem *text = m_screen->item("timeoutWarning");
        QmlGuiLoadingModel &loading = *m_fixture->controller().loadingModel();
        // Shortened before the next event, the interval lets the warning appear well within the
        // time QTRY_VERIFY is ready to wait.
        loading.helper()->setWarningIntervalMs(50);
        MainWindow().vpnStartupProgress(progress(4, "CHECKING_DEFAULT_ROUTE"));
        // Before the warning, the modern bar already takes up its 27 pixels in a transparent
        // colour, while the classic bar is hidden. These checks don't run the event loop, so a
        // timer of this thread can't fire between them.
        if (theme == "modern") {
            QVERIFY(bar->isVisible());
            QCOMPARE(bar->property("color").value<QColor>(), QColor(Qt::transparent));
            QCOMPARE(bar->height(), 27.0);
        } else {
            QVERIFY(!bar->isVisible());
        }
        QVERIFY(!text->isVisible());
        QTRY_VERIFY(loading.timeoutWarning());
        QVERIFY(bar->isVisible());
        QVERIFY(text->isVisible());
        QCOMPARE(bar->property("color").value<QColor>(), QColor(Qt::red));
        QCOMPARE(text->property("text").toString(), QStringLiteral("You are offline!"));
    }

    void roundButtonTakesPressesInsideItsCircle_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("command");
        QTest::newRow("loading") << "LoadingScreen"
                                 << "abortConnection";
        QTest::newRow("status") << "StatusScreen"
                                << "stopVpn";
    }
    // Clicks twice on the same mouse area: near its corner, where nothing may happen, and then at
    // its centre, where the command is sent. The cursor shape is compared after both clicks, as it
    // has to agree with where a press counts.
    void roundButtonTakesPressesInsideItsCircle()
    {
        QFETCH(QString, screen);
        QFETCH(QString, command);
        show(document("modern", screen));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        m_fixture->controller().loadingModel()->setShowLoadingDrawer(false);
        if (screen == "StatusScreen")
            MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        QQuickItem *area = m_screen->item("disconnectMouseArea");
        QTRY_VERIFY(drawersAtRest(m_screen->view));
        // The point is inside the rectangle of the area but outside the circle. For a circle
        // inscribed in a square, (12, 12) stays outside only while the radius is above about 41
        // pixels, so a much smaller button would need a point closer to the corner.
        const QPoint corner = area->mapToGlobal(QPointF(12, 12)).toPoint();
        // Counting releases proves that the click reached the window. Without that wait, the empty
        // command list below would also pass simply because the click had not arrived yet.
        const EventCount releases(&m_screen->view, QEvent::MouseButtonRelease);
        QVERIFY(XDriver::clickAt(corner));
        QTRY_COMPARE(releases.count(), 1);
        QCOMPARE(commands(m_fixture->backend), QStringList());
        QCOMPARE(area->property("cursorShape").toInt(), int(Qt::ArrowCursor));
        QVERIFY(clickThroughX(area));
        QTRY_COMPARE(commands(m_fixture->backend), QStringList { command });
        QCOMPARE(area->property("cursorShape").toInt(), int(Qt::PointingHandCursor));
    }

    void statusRingRestsOnceConnected()
    {
        show(document("modern", "StatusScreen"));
        MainWindow().vpnConnectionState(connectedState("RECONNECTING"));
        QObject *pulse = m_screen->object("pulse");
        QQuickItem *ring = m_screen->item("disconnectRing");
        QVERIFY(pulse->property("running").toBool());
        // The running flag alone doesn't prove movement, so the scale has to be seen leaving 1.
        QTRY_VERIFY(ring->scale() > 1.01);
        MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        QVERIFY(!pulse->property("running").toBool());
        // The cycle under way ends at rest, within one cycle, and none follows.
        QTRY_COMPARE_WITH_TIMEOUT(ring->scale(), 1.0, 3500);
        // Waits before looking again, so that a further cycle would have begun to show in the
        // scale.
        QTest::qWait(kelvoran::test::scaled(1600));
        QCOMPARE(ring->scale(), 1.0);
        MainWindow().vpnConnectionState(connectedState("RECONNECTING"));
        QVERIFY(pulse->property("running").toBool());
        // Nor does it move while another screen is shown.
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QVERIFY(!pulse->property("running").toBool());
    }

    void flagFallbacks_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("flag");
        QTest::newRow("modern") << "modern"
                                << "qrc:images/empty_img.png"
                                << "qrc:/images/flag_us.svg";
        QTest::newRow("classic") << "classic"
                                 << "qrc:images/kelvoranlogo_20170502.png"
                                 << "qrc:/images/flag_us.png";
    }
    // Before an attempt the image shows the theme's fallback, already loaded; the first progress
    // event replaces it with a flag. QUrl compares paths as written, so "qrc:images/" and
    // "qrc:/images/" in the data are not interchangeable.
    void flagFallbacks()
    {
        QFETCH(QString, theme);
        QFETCH(QString, fallback);
        QFETCH(QString, flag);
        show(document(theme, "StatusScreen"));
        QQuickItem *image = m_screen->item("flag");
        QCOMPARE(image->property("source").toUrl(), QUrl(fallback));
        QCOMPARE(image->property("status").toInt(), 1); // Image.Ready
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QCOMPARE(image->property("source").toUrl(), QUrl(flag));
        QTRY_COMPARE(image->property("status").toInt(), 1);
    }

    void pinShownWhileConnectedAndPinnable_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        // Gives three rows for each theme, six in all. The pin is expected only when the state is
        // CONNECTED and no dedicated address was given as the site.
        for (const QString theme : { "modern", "classic" }) {
            QTest::addRow("%s connected", qPrintable(theme))
                << theme << QString() << "CONNECTED" << true;
            QTest::addRow("%s reconnecting", qPrintable(theme))
                << theme << QString() << "RECONNECTING" << false;
            QTest::addRow("%s dedicated", qPrintable(theme)) << theme << "198.51.100.77"
                                                             << "CONNECTED" << false;
        }
    }
    void pinShownWhileConnectedAndPinnable()
    {
        QFETCH(QString, theme);
        QFETCH(QString, site);
        QFETCH(QString, state);
        QFETCH(bool, shown);
        show(document(theme, "StatusScreen"));
        MainWindow().vpnStartupProgress(
            progress(0, "INIT_CONNECTION", openVpnAttempt(1194, 0, fixtureSite(site))));
        MainWindow().vpnConnectionState(connectedState(state));
        // The modern drawer is opened before the pin is looked at; the wait below then lets it
        // come to rest before the click.
        if (theme == "modern")
            m_fixture->controller().statusModel()->setShowStatusDrawer(true);
        QQuickItem *pin = m_screen->item("pin");
        QCOMPARE(pin->isVisible(), shown);
        if (!shown)
            return;
        // The classic document has no such drawer, so the missing item counts as 0 and the
        // comparison passes at once.
        QTRY_COMPARE(
            m_screen->item("statusDrawer") ? m_screen->item("statusDrawer")->y() : 0.0, 0.0);
        QVERIFY(clickThroughX(pin));
        // Reads through a new settings object, so the pin must have been stored and not merely
        // drawn. On failure the message gives the pin's centre on the screen, which tells whether
        // the click was aimed wrongly.
        QTRY_VERIFY2(GuiSettings().isPinnedIpEnabled(dallas),
            qPrintable(QString("pin at %1,%2")
                           .arg(XDriver::globalCentre(pin).x())
                           .arg(XDriver::globalCentre(pin).y())));
        QCOMPARE(pin->property("source").toUrl(), QUrl("qrc:/images/kelvoran-pushpin.png"));
    }

    void classicAccessibility()
    {
        // Switched on before the document is loaded, and off again at the end because the setting
        // is stored and would carry over to later tests.
        GuiSettings().setAccessibilityEnabled(true);
        show(document("classic", "StatusScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        QTRY_COMPARE(activeName(*m_screen), QStringLiteral("status"));
        QCOMPARE(accessibleText(m_screen->item("status"), QAccessible::Name),
            QStringLiteral("Current Status is CONNECTED"));
        QCOMPARE(accessibleText(m_screen->item("status"), QAccessible::Description),
            QStringLiteral("Status of VPN"));
        QCOMPARE(accessibleText(m_screen->item("refreshPublicIp"), QAccessible::Name),
            QStringLiteral("Refresh Public IP"));
        QCOMPARE(accessibleText(m_screen->item("pin"), QAccessible::Name), server);
        QCOMPARE(accessibleText(m_screen->item("pin"), QAccessible::Description),
            QStringLiteral("Pin Server IP"));
        QCOMPARE(accessibleText(m_screen->item("disconnectButton"), QAccessible::Description),
            QStringLiteral("Disconnect VPN"));

        // Keys sent through the X server go to the window with the input focus, so the view has to
        // receive it first.
        QVERIFY(XDriver::focus(m_screen->view.winId()));
        QStringList order;
        for (int i = 0; i < 4; ++i) {
            QVERIFY(XDriver::key("Tab"));
            // Waits until the focus has left the previous item before the next Tab is sent;
            // otherwise one name could be recorded twice. The fourth Tab returns to "status",
            // which shows that the chain is closed.
            const QString before = order.isEmpty() ? QStringLiteral("status") : order.last();
            QTRY_VERIFY(activeName(*m_screen) != before);
            order << activeName(*m_screen);
        }
        QCOMPARE(order, QStringList({ "refreshPublicIp", "pin", "disconnectButton", "status" }));
        QVERIFY(XDriver::key("Tab"));
        QTRY_COMPARE(activeName(*m_screen), QStringLiteral("refreshPublicIp"));
        QVERIFY(XDriver::key("Return"));
        QTRY_COMPARE(commands(m_fixture->backend), QStringList { "refreshPublicIp" });

        show(document("classic", "LoadingScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QTRY_COMPARE(activeName(*m_screen), QStringLiteral("cancelButton"));
        QVERIFY(XDriver::focus(m_screen->view.winId()));
        // Tab leaves the focus on the cancel button, so there is no change to wait for. Counting
        // key releases shows that the keys were handled: one after Tab, three after Return and
        // space.
        const EventCount keys(&m_screen->view, QEvent::KeyRelease);
        QVERIFY(XDriver::key("Tab"));
        QTRY_COMPARE(keys.count(), 1);
        QCOMPARE(activeName(*m_screen), QStringLiteral("cancelButton"));
        QVERIFY(XDriver::key("Return"));
        QVERIFY(XDriver::key("space"));
        QTRY_COMPARE(keys.count(), 3);
        // The only entry is the one from the status screen, so neither Return nor space on the
        // cancel button has sent a command.
        QCOMPARE(commands(m_fixture->backend), QStringList { "refreshPublicIp" });
        QCOMPARE(accessibleText(m_screen->item("timeoutWarningBar"), QAccessible::Name),
            QStringLiteral("Warning"));
        GuiSettings().setAccessibilityEnabled(false);
    }

    void linksGoThroughTheHelper_data() { themes(); }
    void linksGoThroughTheHelper()
    {
        QFETCH(QString, theme);
        UrlRecorder handler;
        // Both schemes are routed to the recorder, so a file link that got through would be
        // recorded here and not opened on the desktop.
        QDesktopServices::setUrlHandler("https", &handler, "open");
        QDesktopServices::setUrlHandler("file", &handler, "open");
        QmlMainModel &main = *m_fixture->controller().mainModel();
        main.setNextDueDateWarningText("<a href=\"file:///etc/hostname\">local</a>");
        main.setNextDueDateWarningVisible(true);
        show(document(theme, "StatusScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        MainWindow().vpnConnectionState(connectedState("CONNECTED"));
        QTRY_VERIFY(drawersAtRest(m_screen->view));
        QQuickItem *dueDate = m_screen->item("dueDateText");
        // The position is null until the link can be found in the laid-out text, so the test waits
        // for it before aiming.
        QTRY_VERIFY(!linkPosition(dueDate, "file:///etc/hostname").isNull());
        QVERIFY(XDriver::clickAt(linkPosition(dueDate, "file:///etc/hostname")));
        QQuickItem *publicIp = m_screen->item("publicIp");
        const QPoint verified = linkPosition(publicIp, whatsMyIp);
        QVERIFY2(!verified.isNull(), qPrintable(publicIp->property("text").toString()));
        QVERIFY(XDriver::clickAt(verified));
        // The file link was clicked first. Once the later https link has been recorded, a list
        // holding nothing else shows that the file link was not passed on.
        QTRY_COMPARE(handler.opened, QList<QUrl> { QUrl(whatsMyIp) });
        // The recorder is a local object, so both schemes are released before it goes out of
        // scope.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
    }

    // However long the step list grows, it stays clear of the way out in
    // the main window's size, and its newest step stays in sight.
    void wayOutInReachWithManySteps_data() { themes(); }
    void wayOutInReachWithManySteps()
    {
        QFETCH(QString, theme);
        show(document(theme, "LoadingScreen"));
        m_screen->view.resize(367, 558);
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        // Together with the event before the loop and the one after it, the screen receives
        // thirteen progress events.
        for (int step = 0; step < 11; ++step)
            MainWindow().vpnStartupProgress(progress(4, "CHECKING_DEFAULT_ROUTE"));
        MainWindow().vpnStartupProgress(progress(5, "LOOKUP_HOSTNAME_BEFORE_CONNECTING"));
        // Positions are compared in scene coordinates, because the y of an item is relative to its
        // own parent and these items need not share one.
        const auto top = [](const QQuickItem *item) { return item->mapToScene(QPointF()).y(); };
        const auto bottom = [](const QQuickItem *item) {
            return item->mapToScene(QPointF(0, item->height())).y();
        };
        QQuickItem *list = m_screen->item("stepList");
        QVERIFY(list);
        QQuickItem *button;
        QPointF near;
        if (theme == "modern") {
            QQuickItem *drawer = m_screen->item("loadingDrawer");
            QTRY_COMPARE(drawer->y(), 0.0);
            button = m_screen->item("disconnectMouseArea");
            // The ring pulses 6 beyond the button.
            QVERIFY2(bottom(drawer) <= top(button) - 6,
                qPrintable(QString("%1 %2").arg(bottom(drawer)).arg(top(button))));
            // Aims just inside the upper edge of the button, where something reaching down from
            // above would first cover it.
            near = QPointF(button->width() / 2, 15);
        } else {
            button = m_screen->item("cancelButton");
            QVERIFY2(bottom(list) <= top(m_screen->item("skip")),
                qPrintable(QString("%1 %2").arg(bottom(list)).arg(top(m_screen->item("skip")))));
            near = QPointF(button->width() / 2, 3);
        }
        // The newest step is the one shown last.
        const QQuickItem *flickable = list;
        // A list scrolled to its end has contentY equal to the content height less its own height:
        // with 400 of content in a list 250 high, that is 150.
        QTRY_COMPARE(flickable->property("contentY").toReal(),
            flickable->property("contentHeight").toReal() - list->height());
        // Parks the pointer elsewhere first, as clickThroughX() does; that helper isn't used here
        // because the click must land on a chosen point of the button.
        QVERIFY(XDriver::moveTo(QPoint(ShownScreen::width + 50, 5)));
        QVERIFY(XDriver::clickAt(button->mapToGlobal(near).toPoint()));
        QTRY_COMPARE(commands(m_fixture->backend), QStringList { "abortConnection" });
    }

    void textsArePlain_data() { themes(); }
    // Markup in a city, a step or a status must appear literally. Both the text format and the
    // leading "<" are checked, so neither a change to rich text nor stripping the tags beforehand
    // would pass.
    void textsArePlain()
    {
        QFETCH(QString, theme);
        show(document(theme, "LoadingScreen"));
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QmlGuiLoadingModel &loading = *m_fixture->controller().loadingModel();
        loading.setCity("<b>x</b>");
        loading.addMessage("<i>step</i>");
        QmlGuiStatusModel &status = *m_fixture->controller().statusModel();
        status.setCity("<b>y</b>");
        status.setStatusText("<u>z</u>");
        for (QQuickItem *text : { m_screen->item("city"), m_screen->item("messageLabel") }) {
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(text->property("text").toString().startsWith('<'));
        }
        show(document(theme, "StatusScreen"));
        for (QQuickItem *text : { m_screen->item("city"), m_screen->item("status") }) {
            QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
            QVERIFY(text->property("text").toString().startsWith('<'));
        }
    }

    void screenshots_data() { themes(); }
    void screenshots()
    {
        QFETCH(QString, theme);
        m_fixture->controller().mainModel()->setNextDueDateWarningVisible(false);
        show(document(theme, "LoadingScreen"));
        QmlGuiLoadingModel &loading = *m_fixture->controller().loadingModel();
        loading.helper()->setWarningIntervalMs(50);
        MainWindow().vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        // An entry is split at its first space: "4 PRELIMINARY_CHECKS" becomes status 4 and the
        // step name PRELIMINARY_CHECKS.
        for (const QString &event : QStringList { "4 PRELIMINARY_CHECKS", "1 PRELIMINARY_CHECKS",
                 "4 CHECKING_DEFAULT_ROUTE", "1 CHECKING_DEFAULT_ROUTE",
                 "5 LOOKUP_HOSTNAME_BEFORE_CONNECTING" })
            MainWindow().vpnStartupProgress(
                progress(event.section(' ', 0, 0).toInt(), event.section(' ', 1)));
        QTRY_VERIFY(loading.timeoutWarning());
        // The picture is taken only once the scene has stopped changing, so that it doesn't catch
        // an animation halfway.
        QVERIFY(settled(m_screen->view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, m_screen->view.winId(), theme, "loading-drawer-warning");
        // The warning bar's red is on the screen.
        QVERIFY(containsColour(image, QColor(Qt::red)));

        show(document(theme, "StatusScreen"));
        ConnectedState state(
            connectedState("CONNECTED"), true, "TLSv1.3", "TLS_AES_256_GCM_SHA384");
        MainWindow().vpnConnectionState(state);
        // The two counts lie on either side of 1024: 1536 is one and a half times that, and 1023
        // is one short of it.
        MainWindow().byteCount(ByteCount(1536, 1023));
        if (theme == "modern")
            m_fixture->controller().statusModel()->setShowStatusDrawer(true);
        QVERIFY(settled(m_screen->view));
        KELVORAN_GRAB_WINDOW(image, m_screen->view.winId(), theme, "status-connected");
        QVERIFY(containsColour(image, QColor("#55ce33")));
    }

private:
    // Supplies the "theme" column that the tests fetch by name. It stands outside the private
    // slots, so Qt Test doesn't run it as a test.
    static void themes()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("modern") << "modern";
        QTest::newRow("classic") << "classic";
    }

    // One exactly equal pixel is enough, so blended edges don't count and an empty image gives
    // false. Building a QColor from a pixel value drops its alpha, so only an opaque colour can be
    // found.
    static bool containsColour(const QImage &image, const QColor &colour)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == colour)
                    return true;
        return false;
    }

    // A call, not a temporary object: it returns the window of the current fixture and is usable
    // only between init() and cleanup().
    QmlMainWindow &MainWindow() { return *m_fixture->window; }

    // xdotool waits for a motion event, which a pointer already in place never sends.
    static bool clickThroughX(const QQuickItem *item)
    {
        return XDriver::moveTo(QPoint(ShownScreen::width + 50, 5)) && XDriver::click(item);
    }

    void show(const QString &path)
    {
        // The old screen is destroyed before the new one is built. Assigning directly would build
        // the new one first, leaving two views on the same window for a moment.
        m_screen.reset();
        m_screen = std::make_unique<ShownScreen>(*m_fixture->window, path);
        QVERIFY(m_screen->isShown());
    }

    // The catalogue is kept for the whole run, while the other three are replaced for each test.
    // Members are destroyed in reverse order, so the declarations keep the screen going before the
    // fixture and the fixture before the log, as in cleanup().
    std::unique_ptr<ConfigDirectory> m_catalogue;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<MainWindowFixture> m_fixture;
    std::unique_ptr<ShownScreen> m_screen;
};

// The moc output is included below because a class with Q_OBJECT that is defined in a source file
// needs its generated code in the same translation unit.
KELVORAN_TEST_MAIN(TestLoadingStatusDocuments)
#include "tst_loadingstatusdocuments.moc"
