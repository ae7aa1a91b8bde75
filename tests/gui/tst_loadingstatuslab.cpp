/*
 * Brings up real OpenVPN and OpenConnect tunnels in a network lab and checks what the loading and
 * status screens make of them. Each slot builds its own EngineLab with a LabWindow around it,
 * starts the engine, and compares the recorded engine calls with the models and, in places, with
 * pixels taken from the X server. The number of calls is noted before each start, so that the
 * waits and failure messages look at that attempt alone. One NetworkLab serves all the slots, so
 * the packet rules that some of them add to its hosts are deleted again at the slot's end, or the
 * following connections would meet them too.
 */
#include "EventCount.h"
#include "LabWindow.h"
#include "MessageBoxTestTools.h"
#include "NamespaceSandbox.h"
#include "OpenConnectFixture.h"
#include "ScreenGrab.h"
#include "SettledScene.h"
#include "ShownScreen.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"

#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ScopedRoot.h"
#include "messaging/ByteCount.h"
#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "qml/QmlGuiLoadingMessage.h"
#include "qml/QmlGuiLoadingModel.h"
#include "qml/QmlGuiLoadingModelHelper.h"
#include "qml/QmlGuiStatusModel.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"

#include <QProcess>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <sys/stat.h>

using namespace kelvoran::test;

namespace {

// Keeps the model's order, which the comparison with startedSteps() relies on. Each object in the
// list has to be a QmlGuiLoadingMessage, because the cast result is used directly.
QStringList rowLabels(const QmlGuiLoadingModel &model)
{
    QStringList labels;
    for (QObject *row : model.messageList())
        labels << qobject_cast<QmlGuiLoadingMessage *>(row)->label();
    return labels;
}

// The label of each step the engine began, in its order.
QStringList startedSteps(const QList<RecordedCall> &calls, int from)
{
    QStringList labels;
    for (int i = from; i < calls.size(); ++i) {
        // A call without a state yields an empty string here, which the prefix test below turns
        // away.
        const QString state = calls[i].json.value("state").toString();
        // Only the ongoing report of a step counts, so its later reports in other states add no
        // second label. The label comes from the translator: OPENVPN_STARTING is looked up as
        // OPENVPN_STARTING_LABEL in the QObject context. Without a translation the key itself
        // would be returned.
        if (calls[i].text.startsWith("progress:")
            && state.startsWith(QLatin1String("PROGRESS_STATE_ONGOING")))
            labels << QCoreApplication::translate("QObject",
                (calls[i].json.value("progress-message").toString() + "_LABEL").toUtf8());
    }
    return labels;
}

// Looks the lab's server up by its id among the loaded sites and builds the preferences from that
// entry, with UDP as the way to connect. A list without that id gives a null pointer.
QSharedPointer<ConnectionPreferences> openConnectOverUdp()
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() == NetworkLab::siteId())
            return QSharedPointer<OpenConnectConnectionPreferences>::create(
                toServerSiteDetails(site), ConnectVia::udp());
    }
    return {};
}

// What the X server shows of the window, once something is drawn.
QImage grab(QQuickWindow &window)
{
    // The result of the wait is dropped: when the scaled five seconds run out, the last grab is
    // returned as it is, null or of one colour. The callers judge the image themselves; a null one
    // has height 0, so hasColour() finds nothing in it.
    QImage image;
    (void)QTest::qWaitFor(
        [&] {
            image = ScreenGrab::window(window.winId());
            return !image.isNull() && !ScreenGrab::isFlat(image);
        },
        kelvoran::test::scaled(5000));
    return image;
}

// Asks for one pixel of exactly this colour, with no tolerance, so blended edge pixels do not
// count. The pixel's alpha is ignored by the QColor constructor, which suits the opaque colours
// the slots pass.
bool hasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

} // namespace

// The loading and status screens on the test's X server while the engine
// brings up real tunnels in the lab, through the main window's controller.
class TestLoadingStatusLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes first, because the steps after it change packet filter policies and start a whole
        // network.
        KELVORAN_REQUIRE_SANDBOX();
        // The scene graph backend can only be chosen before the first QQuickWindow exists.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // Registered by name so that the exit status can be carried as an argument of queued
        // signals.
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(TestUser::ensure());
        // The slots compare with English sentences and startedSteps() with translated keys, so
        // without this file the labels would be bare keys.
        QVERIFY(m_translator.load(QStringLiteral(":/kelvoran.qm")));
        QCoreApplication::installTranslator(&m_translator);
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // Both address families get an accepting OUTPUT policy before any engine starts. The -w
        // makes the tool wait for the lock on the tables instead of failing when another process
        // holds it.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    // Runs even when initTestCase() failed half-way, where resetting an empty pointer does
    // nothing. The lab goes down here, while the application object still exists.
    void cleanupTestCase() { m_lab.reset(); }

    void openVpnStepsThenConnected()
    {
        // Held by pointer, so that the slot can end the engine before its last line, which depends
        // on that.
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        ShownScreen loading(*lab.window, "qrc:qml/modern/ModernLoadingScreen.qml");
        ShownScreen status(*lab.window, "qrc:qml/modern/ModernStatusScreen.qml");
        QVERIFY(loading.isShown());
        QVERIFY(status.isShown());
        QmlGuiLoadingModel &loadingModel = *lab.controller().loadingModel();
        QmlGuiStatusModel &statusModel = *lab.controller().statusModel();

        // Calls recorded while the engine was being built lie below this index and count neither
        // for the waits nor for startedSteps().
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        // Gives the index of the matching call, or a negative number when none came; the index is
        // used further down to read the addresses out of that same call.
        const int connected = engine->waitFor("state:CONNECTED", from);
        QVERIFY2(connected >= 0, qPrintable(describe(engine->calls())));
        // Compares whole lists, so a missing, doubled or swapped row fails.
        QCOMPARE(rowLabels(loadingModel), startedSteps(engine->calls(), from));
        // Two empty lists, or two lists of untranslated keys, would be equal as well; this line
        // rules out both.
        QVERIFY(rowLabels(loadingModel).contains("Starting OpenVPN"));

        const QJsonObject state = engine->calls().at(connected).json;
        // Polled, because the recorder notes the state before the window has heard of it. Once the
        // text has changed, the other fields are compared without waiting.
        QTRY_COMPARE(statusModel.statusText(), QStringLiteral("CONNECTED"));
        QCOMPARE(lab.controller().currentScreen(), 5);
        QCOMPARE(statusModel.statusColor(), QStringLiteral("#55ce33"));
        QCOMPARE(statusModel.localIp(), state.value("local-ip").toString());
        // The lab's server has more than one address, so the one shown only has to be among them.
        QVERIFY2(NetworkLab::serverAddresses().contains(statusModel.remoteIpText()),
            qPrintable(statusModel.remoteIpText()));
        QCOMPARE(statusModel.tunnelTypeName(), QStringLiteral("OpenVPN"));
        QCOMPARE(statusModel.protocol(), QStringLiteral("UDP"));

        // The counters grow while a ping crosses the tunnel.
        QTRY_VERIFY_WITH_TIMEOUT(statusModel.receivedByte() != "n/a", 15000);
        // Taken only after the received counter has left its n/a, so the later change cannot be
        // just the first value appearing.
        const QString received = statusModel.receivedByte();
        const QString sent = statusModel.sentByte();
        {
            ScopedRoot root;
            QProcess ping;
            // Five packets of 1200 bytes make 6000 bytes of payload each way, enough to alter the
            // displayed texts that are compared below. At 0.2 seconds apart they are sent within a
            // second, and -W bounds the wait for a reply.
            ping.start(
                "ping", { "-c", "5", "-s", "1200", "-i", "0.2", "-W", "2", NetworkLab::target() });
            QVERIFY(ping.waitForFinished(kelvoran::test::scaled(20000)));
            // Ping ends with 0 as soon as one reply has come back, so a single lost packet does
            // not fail the slot.
            QCOMPARE(ping.exitCode(), 0);
        }
        // Both directions have to move; a change in only one of them keeps the poll going until it
        // times out.
        QTRY_VERIFY_WITH_TIMEOUT(
            statusModel.receivedByte() != received && statusModel.sentByte() != sent, 15000);

        // The drawer has to be open and the scene at rest before the grab, or the picture could
        // show it half-way.
        statusModel.setShowStatusDrawer(true);
        QVERIFY(settled(status.view));
        const QImage image = grab(status.view);
        // The same green as the model's statusColor above, now looked for among the drawn pixels:
        // the model can be right while the screen shows something else.
        QVERIFY(hasColour(image, QColor("#55ce33")));
        QCOMPARE(status.item("localIp")->property("text").toString(), statusModel.localIp());
        QCOMPARE(status.item("remoteIp")->property("text").toString(), statusModel.remoteIpText());

        QVERIFY(engine->stop());
        // The screen number 5 was checked above with the tunnel up; after the stop the controller
        // has to leave it.
        QTRY_VERIFY(lab.controller().currentScreen() != 5);
        engine.reset();
        // Written with root's ids again, which the build tree needs.
        QVERIFY(!ScreenGrab::save(image, "modern", "lab-connected").isEmpty());
    }

    // A start that fails before it connects (the launcher cannot be
    // executed) says why in the window: a box with the program and the
    // system's words, over the screen the window leaves the loading one for.
    void failedStartShowsItsReason()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        const QByteArray launcher
            = QFile::encodeName(EngineLab::applicationDirectory() + "/openvpn");
        {
            ScopedRoot root;
            // With no execute bit left for anybody, execve refuses the file even to root, which
            // gives the permission error expected below.
            QCOMPARE(::chmod(launcher.constData(), 0644), 0);
        }
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        // Only stored here and checked after the mode is restored, because a failing check returns
        // from the slot at once and would leave the launcher unusable for the slots that follow.
        const int terminated = engine->waitFor("terminated", from);
        {
            ScopedRoot root;
            QCOMPARE(::chmod(launcher.constData(), 0755), 0);
        }
        // The disconnect is searched from the termination onwards, so it has to come after it. The
        // first half of the condition keeps a negative index from being used as a starting point.
        QVERIFY2(terminated >= 0 && engine->waitFor("disconnected", terminated) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        KelvoranMessageBox *box = nullptr;
        // The assignment sits inside the polled expression, so each try asks for the box again and
        // the pointer found last is kept.
        QTRY_VERIFY((box = shownBox()) != nullptr);
        QCOMPARE(box->text(), QString("OpenVPN could not be started"));
        // The path is turned back from its encoded bytes, so the text is compared with the very
        // name that chmod was given.
        QCOMPARE(
            box->informativeText(), QFile::decodeName(launcher) + ": execve: Permission denied");
        QTRY_VERIFY(lab.controller().currentScreen() != 3);
        box->close();
        engine.reset();
    }

    // A step that hangs (the look-up of the server's name while the ISP's
    // resolver is silent) shows its warning, and Cancel ends the attempt.
    void hangingStepWarnsAndCancelAborts()
    {
        // Inserted at the head of the chain, so it acts before any rule already there. DROP sends
        // no answer, which leaves the look-up waiting; a rejected packet could end it early.
        QCOMPARE(m_lab->isp().run(
                     "iptables", { "-I", "INPUT", "-p", "udp", "--dport", "53", "-j", "DROP" }),
            0);
        auto engine = std::make_unique<EngineLab>(
            [](BackendSettings &settings) { settings.setLookupHostnameBeforeConnecting(true); });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        ShownScreen loading(*lab.window, "qrc:qml/classic/ClassicLoadingScreen.qml");
        QVERIFY(loading.isShown());
        QmlGuiLoadingModel &loadingModel = *lab.controller().loadingModel();
        // Half a second instead of the usual interval, so that the warning comes while the look-up
        // is still hanging.
        loadingModel.helper()->setWarningIntervalMs(500);

        bool scheduled = false;
        bool cancelled = false;
        QString warning;
        QImage image;
        // The window hears each event after the recorder: act once it has.
        engine->onEvent = [&](const RecordedCall &call) {
            // Acts on the first report of the look-up only, as a second timer would send a second
            // click into a screen that is already closing.
            if (scheduled || !call.text.startsWith("progress:")
                || call.json.value("progress-message").toString()
                    != "LOOKUP_HOSTNAME_BEFORE_CONNECTING")
                return;
            scheduled = true;
            // Fires from the event loop that runs inside start() while the look-up hangs. That is
            // why the locals captured by reference are still alive and why the result can be
            // checked right after start() returns.
            QTimer::singleShot(0, [&] {
                // The warning comes while the step runs; then the user cancels.
                if (!QTest::qWaitFor([&] { return loadingModel.timeoutWarning(); },
                        kelvoran::test::scaled(10000)))
                    return;
                // Text and picture are both taken before the click, since cancelling closes the
                // drawer they come from.
                warning = loadingModel.timeoutWarningText();
                if (!settled(loading.view))
                    return;
                image = grab(loading.view);
                // The pointer is first parked to the right of the screen, so that reaching the
                // button is a real move. Any early return above, or a failed move, leaves
                // cancelled false, which the check after start() reports.
                cancelled = XDriver::moveTo(QPoint(ShownScreen::width + 50, 5))
                    && XDriver::click(loading.item("cancelButton"));
            });
        };
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        engine->onEvent = nullptr;
        // Checked before the warning text, because a false value means that the step or its
        // warning never came and the text would be empty.
        QVERIFY2(cancelled, qPrintable(describe(engine->calls().mid(from))));
        QCOMPARE(warning,
            QStringLiteral("Resolving the server hostname is taking unusually long. You can skip "
                           "this operation. The hostname will be refreshed once you are "
                           "connected"));
        QVERIFY2(engine->waitFor("disconnected", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QTRY_COMPARE(lab.controller().currentScreen(), 1);
        QVERIFY(!loadingModel.showLoadingDrawer());
        engine.reset();
        // The model had the warning text; the red pixels show that the warning was also drawn.
        QVERIFY(hasColour(image, QColor(Qt::red)));
        QVERIFY(!ScreenGrab::save(image, "classic", "lab-warning").isEmpty());
        // Repeats the rule as it was inserted, since iptables deletes only an exact match.
        QCOMPARE(m_lab->isp().run(
                     "iptables", { "-D", "INPUT", "-p", "udp", "--dport", "53", "-j", "DROP" }),
            0);
    }

    // However many steps the list holds, the way out stays in reach while
    // connecting: a click on the round button near its top, where the drawer
    // used to reach, or on Cancel, stops the attempt at once.
    void disconnectInReachWhileConnecting_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("button");
        // Where the click lands, from the button's centre.
        QTest::addColumn<QPointF>("offset");

        // The offset is added in the item's own coordinates, where y grows downwards, so -85 lies
        // above the centre.
        QTest::newRow("modern, the round button") << "qrc:qml/modern/ModernLoadingScreen.qml"
                                                  << "disconnectMouseArea" << QPointF(0, -85);
        QTest::newRow("classic, Cancel") << "qrc:qml/classic/ClassicLoadingScreen.qml"
                                         << "cancelButton" << QPointF(0, 0);
    }

    void disconnectInReachWhileConnecting()
    {
        QFETCH(QString, document);
        QFETCH(QString, button);
        QFETCH(QPointF, offset);

        // The look-up of the server's name hangs: the start-up waits there.
        const QStringList dnsDrop { "INPUT", "-p", "udp", "--dport", "53", "-j", "DROP" };
        const auto releaseDns = [&] {
            // Deletes until iptables finds no such rule any more. Calling it again is therefore
            // harmless, which matters because both the timer and the end of the slot may call it.
            while (m_lab->isp().run("iptables", QStringList { "-D" } + dnsDrop) == 0) { }
        };
        // The list starts with the chain name, so the same words serve to insert and to delete and
        // cannot drift apart.
        QCOMPARE(m_lab->isp().run("iptables", QStringList { "-I" } + dnsDrop), 0);
        auto engine = std::make_unique<EngineLab>(
            [](BackendSettings &settings) { settings.setLookupHostnameBeforeConnecting(true); });
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        ShownScreen loading(*lab.window, document);
        // The main window's size.
        loading.view.resize(367, 558);
        QVERIFY(loading.isShown());
        QmlGuiLoadingModel &loadingModel = *lab.controller().loadingModel();

        bool scheduled = false;
        bool clicked = false;
        int rows = 0;
        // From the click's arrival: the tool that sends it takes long to start
        // on a busy machine.
        const EventCount releases(&loading.view, QEvent::MouseButtonRelease);
        // Stays at -1 until a disconnect follows the click, so that a stop within 0 ms still
        // counts as measured.
        qint64 stoppedAfter = -1;
        // A click that goes unheard must fail the row, not hang it in the start.
        QTimer letGo;
        letGo.setSingleShot(true);
        connect(&letGo, &QTimer::timeout, this, releaseDns);
        engine->onEvent = [&](const RecordedCall &call) {
            // Once the release has reached the view, the callback only watches for the end. Only
            // the first disconnect after the click sets the time; one before it would not count.
            if (releases.count() > 0) {
                if (call.text == "disconnected" && stoppedAfter < 0)
                    stoppedAfter = releases.sinceLast().elapsed();
                return;
            }
            if (scheduled
                || !EngineLab::matches(call, "progress:LOOKUP_HOSTNAME_BEFORE_CONNECTING"))
                return;
            scheduled = true;
            QTimer::singleShot(0, [&] {
                QQuickItem *drawer = loading.item("loadingDrawer");
                // A document without such a drawer goes straight on. Where there is one, the click
                // waits until it has slid fully in, as only then could it cover the button.
                if (drawer
                    && !QTest::qWaitFor(
                        [&] { return drawer->y() == 0.0; }, kelvoran::test::scaled(5000)))
                    return;
                // Counted at the moment of the click, before the abort can change the list.
                rows = loadingModel.messageList().size();
                const QQuickItem *target = loading.item(button);
                // For an item of 200 by 200, the modern row's offset turns the centre (100, 100)
                // into (100, 15), which is then mapped to the screen.
                const QPoint at
                    = target
                          ->mapToGlobal(QPointF(target->width() / 2, target->height() / 2) + offset)
                          .toPoint();
                if (!XDriver::moveTo(QPoint(ShownScreen::width + 50, 5)))
                    return;
                // Started right before the click. If nothing hears it, the resolver answers again
                // after five scaled seconds and start() can go on.
                letGo.start(kelvoran::test::scaled(5000));
                clicked = XDriver::clickAt(at);
            });
        };
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(clicked, qPrintable(describe(engine->calls().mid(from))));
        // An unheard click leaves the time at -1, so it ends here as a timeout with the recorded
        // calls in the message.
        QTRY_VERIFY2_WITH_TIMEOUT(
            stoppedAfter >= 0, qPrintable(describe(engine->calls().mid(from))), 30000);
        letGo.stop();
        engine->onEvent = nullptr;
        releaseDns();
        // Measured from the release event and not from the command, so the limit of one scaled
        // second covers only the program's own reaction.
        QVERIFY2(stoppedAfter <= kelvoran::test::scaled(1000),
            qPrintable(QString::number(stoppedAfter)));
        QVERIFY(engine->waitFor("result:RESULT_TYPE_ABORTED", from, 0) >= 0);
        // Enough steps that the drawer reached over the button before.
        QVERIFY2(rows >= 5, qPrintable(QString::number(rows)));
        QTRY_COMPARE(lab.controller().currentScreen(), 1);
        engine.reset();
    }

    // The OpenVPN step ends once OpenVPN runs, before it reaches the server:
    // with the server's packets dropped, no warning of that finished step
    // comes up, and the status screen shows the tunnel still trying.
    void droppedServerLeavesNoStaleWarning()
    {
        // The port comes from the lab here and in the deletion at the end, so both name the same
        // rule.
        QCOMPARE(m_lab->vpn().run("iptables",
                     { "-I", "INPUT", "-p", "udp", "--dport",
                         QString::number(NetworkLab::udpPort()), "-j", "DROP" }),
            0);
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        QmlGuiLoadingModel &loadingModel = *lab.controller().loadingModel();
        QmlGuiStatusModel &statusModel = *lab.controller().statusModel();
        // With 300 ms as interval, the wait of 1500 ms below spans five of them, both before
        // scaling: ample time for a stale warning to show.
        loadingModel.helper()->setWarningIntervalMs(300);
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        // Waits for the step to be reported first; otherwise the pause could pass before there is
        // anything to warn about.
        QVERIFY(engine->waitFor("progress:OPENVPN_STARTING", from) >= 0);
        QTest::qWait(kelvoran::test::scaled(1500));
        QVERIFY(!loadingModel.timeoutWarning());
        // This call is not the same as state:CONNECTED: it moves the window to the status screen
        // although the tunnel itself is not up, as the next checks show.
        QVERIFY2(engine->waitFor("connected", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QTRY_COMPARE(lab.controller().currentScreen(), 5);
        QVERIFY(statusModel.statusText() != "CONNECTED");
        // Differs from the green that openVpnStepsThenConnected() expects for a working tunnel.
        QCOMPARE(statusModel.statusColor(), QStringLiteral("#d91219"));
        QVERIFY(engine->stop());
        engine.reset();
        QCOMPARE(m_lab->vpn().run("iptables",
                     { "-D", "INPUT", "-p", "udp", "--dport",
                         QString::number(NetworkLab::udpPort()), "-j", "DROP" }),
            0);
    }

    void openConnectShowsItsDtlsVersion()
    {
        // Done before the engine is built, so the pin is in the configuration directory by the
        // time the server's certificate is looked at.
        openconnecttest::trustCertificates(m_lab->configDirectory(), { m_lab->openConnectPin() });
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        LabWindow lab(*engine);
        ShownScreen status(*lab.window, "qrc:qml/classic/ClassicStatusScreen.qml");
        QVERIFY(status.isShown());
        QmlGuiStatusModel &statusModel = *lab.controller().statusModel();

        const int from = engine->calls().size();
        engine->start(openConnectOverUdp());
        // Gets a longer limit than the OpenVPN slots, and a failure prints the server's log beside
        // the engine's calls.
        QVERIFY2(engine->waitFor("state:CONNECTED", from, 90000) >= 0,
            qPrintable(describe(engine->calls().mid(from)) + m_lab->openConnectServerLog()));
        // OpenConnect first carries traffic over TLS and sets up DTLS beside it, so the label may
        // change only after the connected state; hence the second wait.
        QTRY_VERIFY_WITH_TIMEOUT(statusModel.pfsAndTlsLabelText() == "PFS / DTLS", 30000);
        QString dtlsVersion;
        // The connected call can come more than once and without a version. Empty ones are skipped
        // and the last version wins, which is the one the screen should hold.
        for (const RecordedCall &call : engine->calls())
            if (call.text == "connected" && !call.json.value("dtls-version").toString().isEmpty())
                dtlsVersion = call.json.value("dtls-version").toString();
        QVERIFY(!dtlsVersion.isEmpty());
        // Only the end is compared, as the part before the slash depends on the cipher. A reported
        // version of 1.2 would require the text to end in " / 1.2".
        QVERIFY2(statusModel.pfsAndTlsVersionText().endsWith(" / " + dtlsVersion),
            qPrintable(statusModel.pfsAndTlsVersionText()));
        QCOMPARE(statusModel.tunnelTypeName(), QStringLiteral("OpenConnect"));
        QCOMPARE(
            status.item("pfsLabel")->property("text").toString(), QStringLiteral("PFS / DTLS"));
        QTRY_COMPARE(statusModel.statusText(), QStringLiteral("CONNECTED"));
        QVERIFY(settled(status.view));
        // Grabbed while the tunnel is up, but saved only after the engine has gone, in the same
        // order as in the OpenVPN slot.
        const QImage image = grab(status.view);
        QVERIFY(engine->stop(60000));
        engine.reset();
        QVERIFY(!ScreenGrab::save(image, "classic", "lab-openconnect").isEmpty());
    }

private:
    // A member because the application keeps only a pointer to an installed translator, which must
    // therefore live through all the slots.
    QTranslator m_translator;
    // Filled in initTestCase() rather than at construction, so that the sandbox check runs before
    // it.
    std::unique_ptr<NetworkLab> m_lab;
};

// The class with Q_OBJECT is defined in this source and not in a header, so its moc output has to
// be included after it.
KELVORAN_ROOT_TEST_MAIN(TestLoadingStatusLab)
#include "tst_loadingstatuslab.moc"
