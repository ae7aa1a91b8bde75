/*
 * Drives the model behind the loading screen with made-up progress events and checks the rows,
 * texts, flags and timed warning that come out. Events enter through the model's helper, or
 * through the main window where the change of screen matters. An INIT event opens an attempt: it
 * fills the server box, empties the rows and arms the warning; later events add a row or change
 * the current one. Favourites live in GuiSettings, outside the model, so init() removes the one
 * these tests set before each test and row. Expected texts depend on the catalogue that
 * initTestCase() installs.
 */
#include "MainWindowFixture.h"
#include "ScreenModelFixture.h"
#include "TestMain.h"
#include "TestTime.h"

#include "qml/QmlGuiLoadingMessage.h"
#include "qml/QmlGuiLoadingModel.h"
#include "qml/QmlGuiLoadingModelHelper.h"
#include "settings/GuiSettings.h"

#include <QPointer>
#include <QSignalSpy>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString spinner = QStringLiteral("&#xf110;");
const QString check = QStringLiteral("&#xf058;");
const QString exclamation = QStringLiteral("&#xf06a;");
// Stands in for the default of 5000 ms, so that waiting for four intervals takes 400 ms before
// scaling.
const int shortWarningMs = 100;

// "label | icon | colour | tool tip | shown" of each row.
QStringList rows(const QmlGuiLoadingModel &model)
{
    // Works only while the list holds nothing but QmlGuiLoadingMessage objects, since the cast
    // result is used without a check.
    QStringList texts;
    for (QObject *object : model.messageList()) {
        const auto *row = qobject_cast<QmlGuiLoadingMessage *>(object);
        texts << QStringList { row->label(), row->icon(), row->iconColor(), row->toolTip(),
            row->showToolTip() ? "shown" : "hidden" }
                     .join(" | ");
    }
    return texts;
}

// Events as "<state number> <step id>", after the attempt's INIT.
void feed(QmlGuiLoadingModel &model, const QStringList &events)
{
    // INIT has to come first: it clears what an earlier attempt left and sets the text and timer
    // that the following steps replace.
    model.helper()->vpnStartupProgress(progress(0, "INIT_CONNECTION"));
    // "4 PRELIMINARY_CHECKS" is split at the first space into state 4 and step PRELIMINARY_CHECKS.
    // In the rows below, 1 is success, 2 failed, 3 skipped, 4 ongoing, 5 ongoing and skippable, 6
    // progressing, 7 progressing and skippable.
    for (const QString &event : events)
        model.helper()->vpnStartupProgress(
            progress(event.section(' ', 0, 0).toInt(), event.section(' ', 1)));
}

} // namespace

// The loading screen's model: the steps of an attempt as the backend reports
// them, the texts from the application's catalogue, and the long-step warning.
class TestLoadingModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(installCatalogue());
        // Kept in a member so that it lives until the last test has run.
        m_catalogue = parametersCatalogue();
    }

    // Qt Test calls this before every test function and every data row, so a favourite stored by
    // one cannot show up in the next.
    void init() { GuiSettings().removeFavorite(dallas); }

    void initialValues()
    {
        QmlGuiLoadingModel model(nullptr);
        QCOMPARE(model.version(), QStringLiteral("v0.0.0"));
        // These are the values before any event; the flag is a neutral picture because no server
        // is known yet.
        QCOMPARE(model.progressMessage(), QStringLiteral("Starting"));
        QCOMPARE(model.flag(), QStringLiteral(":/images/flag__a.png"));
        QCOMPARE(model.flagSvg(), QStringLiteral(":/images/flag__a.svg"));
        QVERIFY(model.showLoadingDrawer());
        QVERIFY(!model.skip());
        QVERIFY(!model.timeoutWarning());
        QVERIFY(model.messageList().isEmpty());
        QCOMPARE(QmlGuiLoadingModelHelper::defaultWarningIntervalMs, 5000);
    }

    void steps_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QString>("warningText");

        // A key without text in the catalogue is shown as it is, which is why the tool tip reads
        // PRELIMINARY_CHECKS_TOOLTIP.
        const QString preconditions = "Checking preconditions | " + spinner
            + " | #6e7275 | PRELIMINARY_CHECKS_TOOLTIP | shown";
        QTest::newRow("INIT alone") << QStringList() << QStringList() << false
                                    << "Connecting to Kelvoran is taking unusually long, please "
                                       "be patient";
        // The warning text of this step is a single blank; warning_data() shows that such a step
        // gives no warning.
        QTest::newRow("ONGOING") << QStringList { "4 PRELIMINARY_CHECKS" }
                                 << QStringList { preconditions } << false << " ";
        QTest::newRow("ONGOING_SKIPPABLE")
            << QStringList { "5 LOOKUP_HOSTNAME_BEFORE_CONNECTING" }
            << QStringList { "Resolving VPN server IP address | " + spinner
                   + " | #6e7275 | Resolving the server hostname | shown" }
            << true
            << "Resolving the server hostname is taking unusually long. You can skip this "
               "operation. The hostname will be refreshed once you are connected";
        // State 4 makes the row; 7 and 6 only change it. The last event names another step, so its
        // tool tip replaces the old one, while the label and the warning text stay those of
        // CHECKING_DEFAULT_ROUTE. Skip was true after 7 and is false again after 6.
        QTest::newRow("PROGRESSING_SKIPPABLE, then PROGRESSING")
            << QStringList { "4 CHECKING_DEFAULT_ROUTE", "7 CHECKING_DEFAULT_ROUTE",
                   "6 OPENVPN_STARTING" }
            << QStringList { "Discovering default route | " + spinner
                   + " | #6e7275 | Please wait while OpenVPN is starting | shown" }
            << false << "You are offline!";
        // The tool tip keeps its text and is merely no longer shown.
        QTest::newRow("SUCCESS turns the tool tip off")
            << QStringList { "4 CHECKING_DEFAULT_ROUTE", "6 CHECKING_DEFAULT_ROUTE",
                   "1 CHECKING_DEFAULT_ROUTE" }
            << QStringList { "Discovering default route | " + check
                   + " | #008000 | Checking if Internet is reachable | hidden" }
            << false << "You are offline!";
        QTest::newRow("FAILED keeps it")
            << QStringList { "4 OPENVPN_STARTING", "2 OPENVPN_STARTING" }
            << QStringList { "Starting OpenVPN | " + exclamation
                   + " | #ff0000 | Please wait while OpenVPN is starting | shown" }
            << false
            << "Connecting to Kelvoran is taking unusually long, please check your firewall!";
        // Once skipped, the step can't be skipped again, so skip goes back to false; the icon is
        // the same as for a failure, only the colour differs.
        QTest::newRow("SKIPPED keeps it")
            << QStringList { "5 LOOKUP_HOSTNAME_BEFORE_CONNECTING",
                   "3 LOOKUP_HOSTNAME_BEFORE_CONNECTING" }
            << QStringList { "Resolving VPN server IP address | " + exclamation
                   + " | #ffa500 | Resolving the server hostname | shown" }
            << false
            << "Resolving the server hostname is taking unusually long. You can skip this "
               "operation. The hostname will be refreshed once you are connected";
        // State 99 leaves the row and the warning text alone but still takes back the skip offer
        // that state 5 made.
        QTest::newRow("a state outside the eight")
            << QStringList { "5 LOOKUP_HOSTNAME_BEFORE_CONNECTING", "99 OPENVPN_STARTING" }
            << QStringList { "Resolving VPN server IP address | " + spinner
                   + " | #6e7275 | Resolving the server hostname | shown" }
            << false
            << "Resolving the server hostname is taking unusually long. You can skip this "
               "operation. The hostname will be refreshed once you are connected";
        // States 1, 6, 2 and 7 never make a row of their own. Skip follows the last event even so,
        // and 7 leaves it true; the warning text is still the one from INIT.
        QTest::newRow("updates without a current row")
            << QStringList { "1 OPENVPN_STARTING", "6 OPENVPN_STARTING", "2 OPENVPN_STARTING",
                   "7 OPENVPN_STARTING" }
            << QStringList() << true
            << "Connecting to Kelvoran is taking unusually long, please be patient";
        // The three texts are looked up separately: this step has a label, but its tool tip and
        // warning fall back to their keys.
        QTest::newRow("keys without text") << QStringList { "4 IPSEC_STARTING" }
                                           << QStringList { "Starting IPSec | " + spinner
                                                  + " | #6e7275 | IPSEC_STARTING_TOOLTIP | shown" }
                                           << false << "IPSEC_STARTING_WARNING";
        // The keys are the step id with _LABEL, _TOOLTIP or _WARNING added, so a step the
        // catalogue does not know still gets a row.
        QTest::newRow("an unknown step") << QStringList { "4 NEW_STEP" }
                                         << QStringList { "NEW_STEP_LABEL | " + spinner
                                                + " | #6e7275 | NEW_STEP_TOOLTIP | shown" }
                                         << false << "NEW_STEP_WARNING";
        // A second state 4 adds a row below and leaves the finished one as it was.
        QTest::newRow("two steps in order")
            << QStringList { "4 PRELIMINARY_CHECKS", "1 PRELIMINARY_CHECKS",
                   "4 PREPARE_OPENVPN_ENVIRONMENT" }
            << QStringList { "Checking preconditions | " + check
                       + " | #008000 | PRELIMINARY_CHECKS_TOOLTIP | hidden",
                   "Preparing OpenVPN | " + spinner
                       + " | #6e7275 | PREPARE_OPENVPN_ENVIRONMENT_TOOLTIP | shown" }
            << false << "Connecting to Kelvoran is taking unusually long, please be patient";
    }
    void steps()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        QFETCH(bool, skip);
        QFETCH(QString, warningText);

        QmlGuiLoadingModel model(nullptr);
        // Set up before feed() so that the signals of INIT are counted too.
        QSignalSpy skips(&model, &QmlGuiLoadingModel::skipChanged);
        feed(model, events);
        QCOMPARE(rows(model), expected);
        QCOMPARE(model.skip(), skip);
        QCOMPARE(model.timeoutWarningText(), warningText);
        // Once by the server box at INIT, then once for every event.
        QCOMPARE(skips.count(), events.size() + 2);
    }

    void serverBox_data()
    {
        QTest::addColumn<QSharedPointer<ConnectionParameters>>("parameters");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<bool>("obsTcp");
        QTest::addColumn<bool>("stealth");
        QTest::addColumn<bool>("ssl");

        QTest::newRow("plain") << openVpnAttempt() << false << false << false << false;
        QTest::newRow("favourite") << openVpnAttempt() << true << false << false << false;
        // With port 8080 the attempt counts as scrambled; the default port of openVpnAttempt()
        // does not.
        QTest::newRow("scrambled") << openVpnAttempt(8080) << false << true << false << false;
        QTest::newRow("ShadowSocks")
            << openVpnAttempt(1194, SecureTunnelShadowSocks) << false << false << true << false;
        QTest::newRow("stunnel") << openVpnAttempt(1194, SecureTunnelSTunnel) << false << false
                                 << false << true;
        // Unlike the two tunnels above, this one turns on none of the three marks.
        QTest::newRow("WsTunnel") << openVpnAttempt(1194, SecureTunnelWsTunnel) << false << false
                                  << false << false;
    }
    void serverBox()
    {
        QFETCH(QSharedPointer<ConnectionParameters>, parameters);
        QFETCH(bool, favorite);
        QFETCH(bool, obsTcp);
        QFETCH(bool, stealth);
        QFETCH(bool, ssl);
        // Stored before INIT arrives, because that is when the server box takes over the favourite
        // mark.
        if (favorite)
            GuiSettings().addFavorite(dallas);

        QmlGuiLoadingModel model(nullptr);
        // Leaves a row, a skip offer and a visible warning behind, so that the checks at the end
        // prove that INIT resets them and not merely that they were never set.
        model.helper()->vpnStartupProgress(progress(4, "PRELIMINARY_CHECKS"));
        model.setSkip(true);
        model.setTimeoutWarning(true);
        model.helper()->vpnStartupProgress(progress(0, "INIT_CONNECTION", parameters));
        QCOMPARE(model.flag(), QStringLiteral(":/images/flag_us.png"));
        QCOMPARE(model.flagSvg(), QStringLiteral(":/images/flag_us.svg"));
        QCOMPARE(model.country(), QStringLiteral("United States"));
        QCOMPARE(model.city(), QStringLiteral("Dallas"));
        QCOMPARE(model.favorite(), favorite);
        QCOMPARE(model.isObsTCP(), obsTcp);
        QCOMPARE(model.stealth(), stealth);
        QCOMPARE(model.enableSSLInfo(), ssl);
        QVERIFY(!model.skip());
        QVERIFY(!model.timeoutWarning());
        QVERIFY(model.messageList().isEmpty());
    }

    void flagPictures()
    {
        QmlGuiLoadingModel model(nullptr);
        QSignalSpy flags(&model, &QmlGuiLoadingModel::flagChanged);
        // Setting one picture has to give the other: the svg name comes from the png name by a
        // change of ending.
        model.setFlag(":/images/flag_de.png");
        QCOMPARE(model.flagSvg(), QStringLiteral(":/images/flag_de.svg"));
        // Writing flagSvg sets the flag itself, so a png path given there comes back from flag().
        // Each of the two writes gives one flagChanged.
        model.setProperty("flagSvg", ":/images/flag_fr.png");
        QCOMPARE(model.flag(), QStringLiteral(":/images/flag_fr.png"));
        QCOMPARE(flags.count(), 2);
    }

    void clearingDestroysTheRowsAtOnce()
    {
        QmlGuiLoadingModel model(nullptr);
        // Gives two rows, one finished and one current, so both kinds are covered by the clearing.
        feed(model, { "4 PRELIMINARY_CHECKS", "1 PRELIMINARY_CHECKS", "4 OPENVPN_STARTING" });
        // A QPointer turns null when its object is destroyed, so it can be asked afterwards where
        // a plain pointer would dangle.
        QList<QPointer<QObject>> handedOut;
        for (QObject *row : model.messageList())
            handedOut << row;
        QSignalSpy changes(&model, &QmlGuiLoadingModel::messageListChanged);
        model.clearMessageList();
        // One signal for the whole list, not one for each row.
        QCOMPARE(changes.count(), 1);
        QVERIFY(model.messageList().isEmpty());
        // No event loop has run since the clearing, so rows that were merely marked with
        // deleteLater() would still be there.
        for (const QPointer<QObject> &row : handedOut)
            QVERIFY(row.isNull());
        // No current row is left to change.
        model.helper()->vpnStartupProgress(progress(1, "OPENVPN_STARTING"));
        // A late success for a step whose row is gone must not bring a row back.
        QVERIFY(model.messageList().isEmpty());
    }

    void heartWritesTheAttemptsSite()
    {
        MainWindowFixture fixture;
        QmlGuiLoadingModel &model = *fixture.controller().loadingModel();
        // The site to be marked is the one of this attempt, so INIT has to come before the heart
        // is used.
        fixture.window->vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        model.setFavorite(true);
        // setFavorite() sets the mark in the model; the stored list is checked after this second
        // call, which takes no argument and goes by the attempt's site.
        model.setServerAsFavorite();
        QVERIFY(GuiSettings().isFavorite(dallas));
        model.setFavorite(false);
        model.unsetServerAsFavorite();
        QVERIFY(!GuiSettings().isFavorite(dallas));
    }

    void requests()
    {
        QmlGuiLoadingModel model(nullptr);
        QSignalSpy aborts(&model, &QmlGuiLoadingModel::abortConnection);
        QSignalSpy skips(&model, &QmlGuiLoadingModel::skipCurrentOperation);
        // Called by name, as QML does it; invokeMethod() returns false if the handler is renamed
        // or can no longer be invoked.
        QVERIFY(QMetaObject::invokeMethod(&model, "onSkipClicked"));
        QVERIFY(QMetaObject::invokeMethod(&model, "onSkipClicked"));
        QVERIFY(QMetaObject::invokeMethod(&model, "onDisconnectClicked"));
        // Each click is passed on, so two clicks give two requests; the model does not hold back
        // the second.
        QCOMPARE(skips.count(), 2);
        QCOMPARE(aborts.count(), 1);
    }

    void warning_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QString>("text");

        QTest::newRow("INIT") << QStringList() << true
                              << "Connecting to Kelvoran is taking unusually long, please be "
                                 "patient";
        QTest::newRow("a long step")
            << QStringList { "4 CHECKING_DEFAULT_ROUTE" } << true << "You are offline!";
        // With a blank text the time runs out without a warning, so the user never sees an empty
        // one.
        QTest::newRow("a blank text") << QStringList { "4 PRELIMINARY_CHECKS" } << false << " ";
        // Event 6 neither stops the timer nor changes the text; only a finished step does the
        // former.
        QTest::newRow("progress leaves it armed") << QStringList { "4 CHECKING_DEFAULT_ROUTE",
            "6 CHECKING_DEFAULT_ROUTE" } << true << "You are offline!";
        // Success, failure and skipping all end the wait. The text stays in the model, but the
        // warning is not raised.
        QTest::newRow("SUCCESS stops it")
            << QStringList { "4 CHECKING_DEFAULT_ROUTE", "1 CHECKING_DEFAULT_ROUTE" } << false
            << "You are offline!";
        QTest::newRow("FAILED stops it")
            << QStringList { "4 CHECKING_DEFAULT_ROUTE", "2 CHECKING_DEFAULT_ROUTE" } << false
            << "You are offline!";
        QTest::newRow("SKIPPED stops it")
            << QStringList { "5 CHECKING_DEFAULT_ROUTE", "3 CHECKING_DEFAULT_ROUTE" } << false
            << "You are offline!";
    }
    void warning()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, warns);
        QFETCH(QString, text);

        QmlGuiLoadingModel model(nullptr);
        // Must come before feed(), whose INIT event already arms the timer.
        model.helper()->setWarningIntervalMs(shortWarningMs);
        feed(model, events);
        // Holds however slow feed() was, because the timer can fire only once the event loop runs,
        // in the wait below.
        QVERIFY(!model.timeoutWarning());
        QCOMPARE(model.timeoutWarningText(), text);
        // Four intervals, so a warning that is due has time to appear and one that was stopped
        // would have shown itself.
        QTest::qWait(kelvoran::test::scaled(shortWarningMs * 4));
        QCOMPARE(model.timeoutWarning(), warns);
    }

    void theNextStepHidesTheWarningAndArmsItAnew()
    {
        QmlGuiLoadingModel model(nullptr);
        model.helper()->setWarningIntervalMs(shortWarningMs);
        feed(model, { "4 CHECKING_DEFAULT_ROUTE" });
        // Polls while running the event loop and goes on as soon as the warning is up.
        QTRY_VERIFY(model.timeoutWarning());
        QCOMPARE(model.timeoutWarningText(), QStringLiteral("You are offline!"));
        model.helper()->vpnStartupProgress(progress(1, "CHECKING_DEFAULT_ROUTE"));
        // Finishing the step stops a pending timer but does not hide a warning that is already
        // visible; that is left to the next step.
        QVERIFY(model.timeoutWarning());
        model.helper()->vpnStartupProgress(progress(4, "OPENVPN_STARTING"));
        QVERIFY(!model.timeoutWarning());
        QCOMPARE(model.timeoutWarningText(),
            QStringLiteral("Connecting to Kelvoran is taking unusually long, please check your "
                           "firewall!"));
        // Comes up a second time without another INIT, so the new step must have armed the timer
        // itself.
        QTRY_VERIFY(model.timeoutWarning());
    }

    void leavingTheScreenStopsTheWarning_data()
    {
        QTest::addColumn<int>("screen");
        // The numbers are those of changeScreen(); the loading screen is 3, and each of these
        // three leaves it.
        QTest::newRow("status") << 5;
        QTest::newRow("connect") << 1;
        QTest::newRow("login") << 4;
    }
    void leavingTheScreenStopsTheWarning()
    {
        QFETCH(int, screen);
        MainWindowFixture fixture;
        QmlGuiLoadingModel &model = *fixture.controller().loadingModel();
        model.helper()->setWarningIntervalMs(shortWarningMs);
        // Sent through the window, not the helper, since it is the window that has to switch to
        // the loading screen.
        fixture.window->vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        fixture.window->vpnStartupProgress(progress(4, "CHECKING_DEFAULT_ROUTE"));
        // Makes sure the test starts on the loading screen with the timer armed; otherwise the
        // change of screen below would prove nothing.
        QCOMPARE(fixture.controller().currentScreen(), 3);
        QVERIFY(model.showLoadingDrawer());
        fixture.window->changeScreen(screen);
        QVERIFY(!model.showLoadingDrawer());
        // The step was never finished, so without the change of screen the warning would appear
        // during this wait.
        QTest::qWait(kelvoran::test::scaled(shortWarningMs * 4));
        QVERIFY(!model.timeoutWarning());
    }

private:
    std::unique_ptr<ConfigDirectory> m_catalogue;
};

KELVORAN_TEST_MAIN(TestLoadingModel)
#include "tst_loadingmodel.moc"
