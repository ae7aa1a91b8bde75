/*
 * Feeds TrayIcon sequences of VPN events and checks its menus, picture, tooltip, notifications and
 * warning timer, along with the commands its entries send. Table rows name the events as short
 * strings, which helpers turn into VpnFrontend calls made directly on the tray or through a
 * dispatcher. RecordingTrayIcon turns each notification into one line of text, and the tests
 * compare whole lists, so a missing, extra or misplaced notice fails. Settings and the site list
 * are shared by the program, so init sets them afresh before each test row, ahead of the tray that
 * reads them.
 */
#include "TestMain.h"
#include "TestTime.h"

#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "ShellTestTools.h"
#include "messaging/ConnectedState.h"
#include "model/ConnectionPreferences.h"
#include "model/CountryCode.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "settings/GuiSettings.h"
#include "shell/TrayIcon.h"

#include <QMenu>
#include <QTranslator>

using namespace kelvoran::test;

namespace {

// Records the notifications instead of showing them.
class RecordingTrayIcon : public TrayIcon {
public:
    using TrayIcon::TrayIcon;
    // In order of arrival, as title|message|icon|milliseconds. The icon is Qt's number: 1
    // information, 2 warning, 3 critical.
    QStringList shown;

protected:
    // Does not call the base class, so nothing reaches the desktop.
    void showMessage(const QString &title, const QString &message,
        QSystemTrayIcon::MessageIcon icon, int msecs) override
    {
        // Title and message go in through one arg call, so a place marker in the title is not
        // filled with the message. A notice B with text b gives B|b|1|10000.
        shown << QString("%1|%2|%3|%4").arg(title, message).arg(icon).arg(msecs);
    }
};

// The entries of a menu: an action's text, a submenu as "title[entries]".
QString describe(const QMenu *menu)
{
    // Calls itself for submenus: France as a plain entry and Germany with two cities give
    // France,Germany[Berlin,Frankfurt]. An empty menu gives an empty string.
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->menu())
            entries << action->menu()->title() + '[' + describe(action->menu()) + ']';
        else
            entries << action->text();
    }
    return entries.join(',');
}

QImage pictureOf(const QIcon &icon)
{
    // An icon without a picture gives a null image, and two null images compare equal. Callers
    // that load the expected picture therefore check it for null first.
    return icon.pixmap(32, 32).toImage();
}

// The country code has to be one that CountryCode knows, as the lookup result is used unchecked.
QImage flagOf(const QString &countryCode)
{
    const QImage flag = pictureOf(QIcon(QPixmap(CountryCode::lookup(countryCode)->flagPngPath())));
    // Stops the whole run, since a missing flag would otherwise match an entry that has no icon.
    if (flag.isNull())
        qFatal("no flag for %s", qPrintable(countryCode));
    return flag;
}

QSharedPointer<ConnectionParameters> parametersOf(const QString &countryCode, const QString &city)
{
    return QSharedPointer<IpSecConnectionParameters>::create(listedSite(countryCode, city), true);
}

// A connection-state event, named for a test table:
//   state:<STATE>   a state change of the Dallas attempt (Los Angeles for state:LA-CONNECTED)
//   cipher          a change of the TLS cipher only
void sendState(VpnFrontend &tray, const QString &step)
{
    // LA-CONNECTED is a name for the tables only: it picks the other city, and the state sent is
    // plain CONNECTED.
    const bool losAngeles = step == "state:LA-CONNECTED";
    const ConnectedState first(
        parametersOf("USA", losAngeles ? "Los Angeles (Asia Optimized)" : "Dallas"), true);
    // Carries TLS details and no new state name, so a test can tell a mere connection message from
    // a state change.
    if (step == "cipher") {
        tray.vpnConnectionState(ConnectedState(first, true, "TLSv1.3", "TLS_AES_256_GCM_SHA384"));
        return;
    }
    // Takes everything after the first colon, so state:RECONNECTING sends RECONNECTING.
    const QString state = losAngeles ? "CONNECTED" : step.section(':', 1);
    // The addresses are the same for both cities; the expected tooltips and notices repeat them.
    tray.vpnConnectionState(
        ConnectedState(first, state, "", "192.0.2.6", "198.51.100.20", "dallas.example"));
}

// Takes any VpnFrontend, so steps reach the tray without a dispatcher in between.
void sendStep(VpnFrontend &tray, const QString &step)
{
    // Names not handled here go to the shared send helper. The retry request is the one answered
    // with Login Failed, where the helper's password step gives Login Required.
    if (step.startsWith("state:") || step == "cipher")
        sendState(tray, step);
    else if (step == "retry")
        tray.vpnPasswordRequest(PasswordRequestMessage(noParameters(), 1, "user", false, 0));
    else
        send(tray, step);
}

// The two markers take the sent and received amounts, which are empty until a byte count has
// arrived.
const QString dallasTip = "Kelvoran - CONNECTED\nUSA - Dallas\nSent: %1\nRcvd: %2\n"
                          "Local IP: 192.0.2.6\nRemote IP: 198.51.100.20";

} // namespace

// The tray icon's menus, display states, tooltips and notifications, with
// notifications recorded at the one place they leave.
class TestTrayIcon : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Texts are translated when they are asked for, so the translator has to be installed
        // before a test builds its tray and menus.
        QVERIFY(m_catalogue.load(":/kelvoran.qm"));
        QCoreApplication::installTranslator(&m_catalogue);
        // Notifications are shown only with a tray.
        GuiSettings::setSystemTrayProbe([] { return true; });
    }

    // Runs before each row, so a test may change these values without putting them back. Other
    // settings are not reset here, and the tests that change those restore them.
    void init()
    {
        GuiSettings settings;
        settings.setTrayIconEnabled(true);
        settings.setDisplayNotifications(true);
        settings.setStillActiveWarningEnabled(true);
        // Dallas comes first, which startFromTheServerMenu relies on. The long second name is
        // there to be shortened in the tooltip and the notice.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists(
            { siteDetails("USA", "Dallas"), siteDetails("USA", "Los Angeles (Asia Optimized)") });
    }

    // Also destroys the tray of the quit test, whose shared pointer releases it with deleteLater.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void serverMenu()
    {
        // Given out of order on purpose, with one country that has a single city.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists({ siteDetails("USA", "Dallas"),
            siteDetails("DEU", "Frankfurt"), siteDetails("FRA", "Paris"),
            siteDetails("DEU", "Berlin"), siteDetails("USA", "Atlanta") });
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingTrayIcon tray(&backend, &os, &statistics);

        // Countries are sorted by their shown name, not by code: France comes before Germany
        // although DEU sorts before FRA. Cities are sorted within their country, and a country
        // with one city is a plain entry.
        QCOMPARE(describe(tray.contextMenu()),
            "Show/Hide,Server[France,Germany[Berlin,Frankfurt],United States[Atlanta,Dallas]],"
            "Connect,Disconnect,Contact Support,Quit");
        const QList<QAction *> entries = tray.serverMenu()->actions();
        QCOMPARE(pictureOf(entries.at(0)->icon()), flagOf("FRA"));
        QCOMPARE(pictureOf(entries.at(1)->icon()), flagOf("DEU"));
        QCOMPARE(pictureOf(entries.at(2)->icon()), flagOf("USA"));
        // A plain entry carries its site's id, the same kind of string that startVPN takes.
        QCOMPARE(entries.at(0)->data().toString(), siteDetails("FRA", "Paris").serverSiteId());

        // The old entries go on the next turn of the event loop.
        tray.setServerSites({ siteDetails("DEU", "Berlin") });
        // A second refresh before the first one's entries are deleted: Germany must not be left
        // behind when the deletions run.
        tray.setServerSites({ siteDetails("USA", "Dallas"), siteDetails("ITA", "Milan") });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(describe(tray.serverMenu()), QString("Italy,United States"));

        tray.appendNewMainWindowAction();
        QVERIFY(describe(tray.contextMenu()).endsWith("Quit,New MainWindow"));
        QSignalSpy created(&tray, &TrayIcon::createNewMainWindow);
        // The added entry comes after Quit, so it is the last action.
        tray.contextMenu()->actions().last()->trigger();
        QCOMPARE(created.size(), 1);
    }

    void connectNeedsAStoredDefault()
    {
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        {
            // The inner block destroys this tray before the second one is built on the same
            // backend and statistics.
            RecordingTrayIcon tray(&backend, &os, &statistics);
            QVERIFY(!tray.contextMenu()->actions().at(2)->isEnabled());
            // The entry is greyed out, yet triggering it from code must explain itself with a
            // warning and send nothing.
            tray.contextMenu()->actions().at(2)->trigger();
            QCOMPARE(tray.shown,
                QStringList {
                    "No default server found!|Please select a server from the list.|2|10000" });
            QVERIFY(backend.calls.isEmpty());
        }
        GuiSettings settings;
        // Stored before the next tray is built, which has to find the default during construction
        // to enable Connect.
        settings.saveConnectionPreferences(
            *ConnectionPreferences::forServerSite(settings, siteDetails("USA", "Dallas")));
        RecordingTrayIcon tray(&backend, &os, &statistics);
        QVERIFY(tray.contextMenu()->actions().at(2)->isEnabled());
        QVERIFY(!tray.contextMenu()->actions().at(3)->isEnabled());
        tray.contextMenu()->actions().at(2)->trigger();
        QCOMPARE(texts(backend.calls), QStringList { "startVpn" });
        // A start is counted under the site's id. The refused attempt above left no count, so the
        // value is 1.
        QCOMPARE(statistics.value(siteDetails("USA", "Dallas").serverSiteId()), 1u);
        // Removed straight from the settings file, since init does not reset it. Left in place, it
        // would enable Connect in later tests that expect it to be off.
        QSettings(settings.fileName(), QSettings::IniFormat).remove("connection-pref");
    }

    void startFromTheServerMenu_data()
    {
        QTest::addColumn<QString>("siteId");
        QTest::addColumn<bool>("known");

        QTest::newRow("known") << siteDetails("USA", "Dallas").serverSiteId() << true;
        QTest::newRow("unknown") << "XXX-Nowhere" << false;
    }

    void startFromTheServerMenu()
    {
        QFETCH(QString, siteId);
        QFETCH(bool, known);

        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingTrayIcon tray(&backend, &os, &statistics);
        // Has to exist before the call in order to catch its message.
        LogCapture log;
        tray.startVPN(siteId);

        // An id that is not in the list is neither sent nor counted; the user gets a warning and
        // the log names the id.
        if (!known) {
            QVERIFY(backend.calls.isEmpty());
            QVERIFY(statistics.isEmpty());
            QCOMPARE(tray.shown,
                QStringList { "Server not found!|The server might be out of date. "
                              "Please try another server.|2|10000" });
            // The line is matched whole, including the two spaces before the id and the quotes
            // that QDebug puts round a QString.
            QVERIFY(
                log.lines(QtDebugMsg)
                    .contains(
                        "Warning: server not found, maybe the server is out of date. Server ID:  \""
                        + siteId + "\""));
            return;
        }
        GuiSettings settings;
        // Built afresh from the same settings for the first listed site, Dallas, so the request
        // must carry exactly what the preferences give.
        const QJsonObject expected
            = ConnectionPreferences::forServerSite(settings, globalServerSiteDetailsLists().at(0))
                  ->toJson();
        QCOMPARE(texts(backend.calls), QStringList { "startVpn" });
        QCOMPARE(backend.calls.first().json.value("parameters").toObject(), expected);
        QCOMPARE(backend.calls.first().json.value("username").toString(), QString());
        QCOMPARE(backend.calls.first().json.value("save-password").toBool(), false);
        // Comparing the whole map also shows that no other site was counted.
        QCOMPARE(statistics, (UserStatistics::Map { { siteId, 1u } }));
    }

    // steps: events in order; entries: Disconnect, Server, Connect as 1/0.
    void events_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The state part of the resource name: connecting stands for
        // :/icons/connecting-darkMode.svg.
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QStringList>("notifications");
        // Whether the timer of the unprotected warning is running after the last step.
        QTest::addColumn<bool>("warningTimer");

        const QString disconnected = "Disconnected!|Disconnected from Kelvoran service!|1|10000";
        const QString connected = "Connection established!|Connected to  Dallas - United States\n"
                                  "Local IP: 192.0.2.6\nRemote IP: 198.51.100.20|1|10000";
        const QStringList none;
        // Connect is off because no default server is stored.
        QTest::newRow("construction") << none << "disconnected"
                                      << "010"
                                      << "Kelvoran" << none << false;
        // The message alone starts the warning timer. There was no attempt to end, so no notice
        // appears.
        QTest::newRow("disconnected state") << QStringList { "disconnected" } << "disconnected"
                                            << "010"
                                            << "Kelvoran" << none << true;
        QTest::newRow("first step") << QStringList { "init:x" } << "connecting"
                                    << "100"
                                    << "Kelvoran" << none << false;
        // Unlike the first step, a later one does not by itself mark an attempt as begun.
        QTest::newRow("later step") << QStringList { "step:x" } << "disconnected"
                                    << "010"
                                    << "Kelvoran" << none << false;
        QTest::newRow("running") << QStringList { "running" } << "connecting"
                                 << "100"
                                 << "Kelvoran" << none << false;
        // After an attempt has ended, Connect is on even though no default is stored.
        for (const char *result : { "aborted", "tryagain" })
            QTest::newRow(result) << QStringList { "init:x", result } << "disconnected"
                                  << "011"
                                  << "Kelvoran - Disconnected" << QStringList { disconnected }
                                  << false;
        // Connecting stops the timer that the earlier disconnected message started.
        QTest::newRow("connected")
            << QStringList { "disconnected", "state:CONNECTED" } << "connected"
            << "100" << dallasTip.arg("", "") << QStringList { connected } << false;
        // The long city name is shortened in the tooltip and in the notice alike.
        QTest::newRow("Los Angeles")
            << QStringList { "state:LA-CONNECTED" } << "connected"
            << "100"
            << "Kelvoran - CONNECTED\nUSA - L.A.(Asia Opt.)\nSent: \nRcvd: \n"
               "Local IP: 192.0.2.6\nRemote IP: 198.51.100.20"
            << QStringList { "Connection established!|Connected to  L.A.(Asia Opt.) - United "
                             "States\nLocal IP: 192.0.2.6\nRemote IP: 198.51.100.20|1|10000" }
            << false;
        // ByteCount supplies the expected texts, so this row checks where the amounts appear, not
        // how they are formatted.
        QTest::newRow("bytes") << QStringList { "state:CONNECTED", "bytes" } << "connected"
                               << "100"
                               << dallasTip.arg(ByteCount(1, 2).sentAsText(),
                                      ByteCount(1, 2).receivedAsText())
                               << QStringList { connected } << false;
        QTest::newRow("update info") << QStringList { "init:x", "state:UPDATEINFO" } << "connecting"
                                     << "100"
                                     << "Kelvoran - UPDATEINFO" << none << false;
        // The picture goes back to connecting and the addresses leave the tooltip, but no further
        // notice is shown.
        QTest::newRow("reconnecting")
            << QStringList { "state:CONNECTED", "state:RECONNECTING" } << "connecting"
            << "100"
            << "Kelvoran - RECONNECTING" << QStringList { connected } << false;
        QTest::newRow("exiting") << QStringList { "state:CONNECTED", "state:EXITING" }
                                 << "disconnected"
                                 << "011"
                                 << "Kelvoran - Disconnected"
                                 << QStringList { connected, disconnected } << false;
        // Nothing visible changes, but the timer stops: after the disconnected message alone it
        // would still be running.
        QTest::newRow("cipher only") << QStringList { "disconnected", "cipher" } << "disconnected"
                                     << "010"
                                     << "Kelvoran" << none << false;
        // An error is reported without ending anything, so the tooltip and the entries stay as
        // they were.
        QTest::newRow("error") << QStringList { "error" } << "disconnected"
                               << "010"
                               << "Kelvoran" << QStringList { "text|info|3|10000" } << false;
        // A fatal error also ends the connection, so its text is followed by the disconnected
        // notice.
        QTest::newRow("fatal") << QStringList { "fatal" } << "disconnected"
                               << "011"
                               << "Kelvoran - Disconnected"
                               << QStringList { "text|info|3|10000", disconnected } << false;
        QTest::newRow("terminated")
            << QStringList { "init:x", "terminated" } << "disconnected"
            << "011"
            << "Kelvoran - Disconnected" << QStringList { disconnected } << false;
        // The end of an attempt that failed before it connected leaves its
        // reason shown, rather than covering it with the plain notice.
        for (const char *failure : { "error", "fatal" })
            QTest::newRow(qPrintable(QString("start fails, %1 first").arg(failure)))
                << QStringList { "init:x", failure, "terminated", "disconnected" } << "disconnected"
                << "011"
                << "Kelvoran - Disconnected" << QStringList { "text|info|3|10000" } << true;
        // Once a connection was up, an earlier error does not hold back the notice of its end.
        QTest::newRow("error once connected")
            << QStringList { "init:x", "state:CONNECTED", "error", "state:EXITING" }
            << "disconnected"
            << "011"
            << "Kelvoran - Disconnected"
            << QStringList { connected, "text|info|3|10000", disconnected } << false;
        // Reaching CONNECTED drops the failure remembered from the way there, so the later end is
        // announced.
        QTest::newRow("connected after an error on the way")
            << QStringList { "init:x", "error", "state:CONNECTED", "state:EXITING" }
            << "disconnected"
            << "011"
            << "Kelvoran - Disconnected"
            << QStringList { "text|info|3|10000", connected, disconnected } << false;
        // The first end stays silent because of the error. The new attempt starts without that
        // memory, so its end brings the one disconnected notice.
        QTest::newRow("the next attempt ends plainly")
            << QStringList { "init:x", "error", "terminated", "init:x", "terminated" }
            << "disconnected"
            << "011"
            << "Kelvoran - Disconnected" << QStringList { "text|info|3|10000", disconnected }
            << false;
        QTest::newRow("credentials")
            << QStringList { "password" } << "disconnected"
            << "010"
            << "Kelvoran"
            << QStringList { "Login Required!|Please enter your credentials to log into Kelvoran "
                             "service.|1|10000" }
            << false;
        QTest::newRow("login failed")
            << QStringList { "retry" } << "disconnected"
            << "010"
            << "Kelvoran" << QStringList { "Login Failed!|Wrong username or password.|1|10000" }
            << false;
        // A notice equal to the one before it is not shown again.
        QTest::newRow("twice the same")
            << QStringList { "error", "error" } << "disconnected"
            << "010"
            << "Kelvoran" << QStringList { "text|info|3|10000" } << false;
        // The comparison reaches back one notice only, so the error shows again once another has
        // come between.
        QTest::newRow("same after another")
            << QStringList { "error", "password", "error" } << "disconnected"
            << "010"
            << "Kelvoran"
            << QStringList { "text|info|3|10000",
                   "Login Required!|Please enter your credentials to log into Kelvoran "
                   "service.|1|10000",
                   "text|info|3|10000" }
            << false;
    }

    void events()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, icon);
        QFETCH(QString, entries);
        QFETCH(QString, tooltip);
        QFETCH(QStringList, notifications);
        QFETCH(bool, warningTimer);

        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingTrayIcon tray(&backend, &os, &statistics);
        // No event loop runs between the steps, so each must take effect within its own call.
        for (const QString &step : steps)
            sendStep(tray, step);

        const QString iconPath = QString(":/icons/%1-darkMode.svg").arg(icon);
        // Guards the next comparison, which two missing pictures would pass.
        QVERIFY(!pictureOf(QIcon(iconPath)).isNull());
        QCOMPARE(pictureOf(tray.systemTrayIcon()->icon()), pictureOf(QIcon(iconPath)));
        const QList<QAction *> actions = tray.contextMenu()->actions();
        QString enabled;
        // The menu order is Show/Hide, Server, Connect, Disconnect, Contact Support, Quit.
        // Positions 3, 1 and 2 therefore give Disconnect, Server and Connect, and 100 means that
        // Disconnect alone is enabled.
        for (int index : { 3, 1, 2 })
            enabled += actions.at(index)->isEnabled() ? '1' : '0';
        QCOMPARE(enabled, entries);
        QCOMPARE(tray.systemTrayIcon()->toolTip(), tooltip);
        QCOMPARE(tray.shown, notifications);
        QCOMPARE(tray.warningTimer().isActive(), warningTimer);
    }

    // With notifications off nothing shows, but the last one is still kept.
    void notificationsOffStillKeepTheLast()
    {
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingTrayIcon tray(&backend, &os, &statistics);
        // Changed after the tray was built, so the setting has to be read when a notice is due.
        GuiSettings().setDisplayNotifications(false);
        tray.displayNotifications("A", "a");
        GuiSettings().setDisplayNotifications(true);
        // Held back as a repeat of the one that was never shown, which proves that it was
        // remembered.
        tray.displayNotifications("A", "a");
        QVERIFY(tray.shown.isEmpty());
        tray.displayNotifications("B", "b");
        QCOMPARE(tray.shown, QStringList { "B|b|1|10000" });
    }

    // The unprotected warning repeats at its interval while disconnected,
    // unless switched off, and stops with a connection state.
    void unprotectedWarningRepeats_data()
    {
        QTest::addColumn<bool>("warningOn");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void unprotectedWarningRepeats()
    {
        QFETCH(bool, warningOn);

        // Set apart from init, which leaves this setting alone; the last line of the test turns it
        // on again.
        GuiSettings().setDisconnectWarningSetInPreference(warningOn);
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingTrayIcon tray(&backend, &os, &statistics);
        // Shortened before the disconnected message, because that message starts the timer.
        tray.setWarningInterval(50);
        send(tray, "disconnected");
        const QString warning = "You are not protected!|The VPN is not connected. Your public IP "
                                "address is visible.|2|10000";
        // Three showings prove the repetition, and also that the rule against equal notices in a
        // row does not hold for this warning. When it is off there is nothing to wait for, so 300
        // ms, six intervals before scaling, give it time to appear wrongly.
        if (warningOn)
            QTRY_VERIFY(tray.shown.size() >= 3);
        else
            QTest::qWait(kelvoran::test::scaled(300));
        // How many came depends on timing, so the texts are compared without their repeats.
        QStringList distinct = tray.shown;
        distinct.removeDuplicates();
        QCOMPARE(distinct, warningOn ? QStringList { warning } : QStringList());
        // Any connection message is enough to stop the timer, even one that names no state.
        sendState(tray, "cipher");
        const int count = tray.shown.size();
        // Four intervals before scaling, in which a timer still running would add to the count.
        QTest::qWait(kelvoran::test::scaled(200));
        QCOMPARE(tray.shown.size(), count);
        GuiSettings().setDisconnectWarningSetInPreference(true);
    }

    // events: what the tray heard; backendAnswer: how the backend answers a stop.
    // Quit is refused only while the tunnel is up; an attempt still
    // connecting is ended and the program quits.
    void quit_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("warning");
        // Handed to answerStops, which has the backend reply to a stop in that manner.
        QTest::addColumn<QString>("backendAnswer");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("exits");

        const QStringList none;
        const QStringList stop { "stopVpn" };
        const QStringList abort { "abortConnection" };
        QTest::newRow("idle") << none << true << "soon" << none << true;
        // The one kind of case where Quit is refused: no command is sent and the program stays.
        QTest::newRow("connected, warning on")
            << QStringList { "init:x", "running", "state:CONNECTED" } << true << "soon" << none
            << false;
        // A tunnel that was up and is reconnecting still counts as up.
        QTest::newRow("reconnecting after connected, warning on")
            << QStringList { "init:x", "running", "state:CONNECTED", "state:RECONNECTING" } << true
            << "soon" << none << false;
        // Before the backend reports running, the attempt is ended with abortConnection; after
        // that, with stopVpn.
        QTest::newRow("starting up, warning on")
            << QStringList { "init:x" } << true << "soon" << abort << true;
        // WAIT does not count as up, so the warning does not hold back the exit.
        QTest::newRow("started, server silent, warning on")
            << QStringList { "init:x", "running", "state:WAIT" } << true << "soon" << stop << true;
        QTest::newRow("connected, warning off")
            << QStringList { "init:x", "running", "state:CONNECTED" } << false << "soon" << stop
            << true;
        // The answer arrives while the stop command is still being given, so the tray must cope
        // with the end before that call returns.
        QTest::newRow("started, answered at once")
            << QStringList { "init:x", "running" } << false << "at once" << stop << true;
        QTest::newRow("starting up, warning off")
            << QStringList { "init:x" } << false << "soon" << abort << true;
        // Nothing is left to stop, so the program quits without a command.
        QTest::newRow("ended") << QStringList { "state:CONNECTED", "terminated" } << true << "soon"
                               << none << true;
        // The earlier CONNECTED must not count for the new attempt, or Quit would be refused here.
        QTest::newRow("next attempt starting up, warning on")
            << QStringList { "init:x", "state:CONNECTED", "disconnected", "init:y" } << true
            << "soon" << abort << true;
        // The stop timeout has to bring about the exit here, since no answer comes.
        QTest::newRow("never answered")
            << QStringList { "state:CONNECTED" } << false << "never" << stop << true;
    }

    void quit()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, warning);
        QFETCH(QString, backendAnswer);
        QFETCH(QStringList, commands);
        QFETCH(bool, exits);

        GuiSettings().setStillActiveWarningEnabled(warning);
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        VpnFrontendDispatcher dispatcher;
        answerStops(backend, dispatcher, backendAnswer);
        // With deleteLater, dropping the last reference inside one of the tray's own handlers
        // would not destroy it under that handler.
        const QSharedPointer<RecordingTrayIcon> tray(
            new RecordingTrayIcon(&backend, &os, &statistics), &QObject::deleteLater);
        // Short enough for the row without an answer to end well within QTRY_COMPARE's default
        // wait of five seconds.
        tray->setStopTimeout(300);
        dispatcher.addFrontend(tray);
        // Events go through the dispatcher, as do the backend's answers, so the tray hears both by
        // the same path.
        for (const QString &event : events) {
            if (event.startsWith("state:"))
                sendState(dispatcher, event);
            else
                send(dispatcher, event);
        }
        // Drops the notices of the lead-up, so what is compared below comes from Quit alone.
        tray->shown.clear();
        QSignalSpy exit(tray.data(), &TrayIcon::exitApplication);

        // Position 5 is Quit.
        tray->contextMenu()->actions().at(5)->trigger();

        // The exit follows the attempt's end, from the event loop.
        if (exits)
            QTRY_COMPARE(exit.size(), 1);
        else
            QCOMPARE(exit.size(), 0);
        QCOMPARE(texts(backend.calls), commands);
        // A successful quit is silent, even though it may have ended a connection on the way.
        QCOMPARE(tray->shown,
            exits ? QStringList()
                  : QStringList { "VPN is still active!|Please, disconnect the VPN before closing "
                                  "Kelvoran service!|1|10000" });
    }

private:
    // Lives as long as the test object, because the application keeps only a pointer to the
    // translator.
    QTranslator m_catalogue;
};

KELVORAN_TEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
