#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "ScreenText.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/LabProcess.h"

#include "settings/GuiSettings.h"
#include "settings/IniText.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"
#include "web/KelvoranAPIClient.h"

#include <QFile>
#include <QRect>
#include <memory>

using namespace kelvoran::test;

namespace {

// The client's visible windows with the given title, or (empty title) the
// main window: the one that is not the settings dialog, nor a tray icon or
// a drop-down list (those are small or have no title).
QList<WId> windowsOf(qint64 pid, const QString &title)
{
    QList<WId> found;
    for (WId window : XDriver::windowsOfProcess(pid)) {
        const QString name = XDriver::windowName(window);
        const QRect area = XDriver::geometry(window);
        if (title.isEmpty() ? name != QLatin1String("Settings") && !name.isEmpty()
                    && area.width() > 64 && area.height() > 64
                            : name == title)
            found << window;
    }
    return found;
}

bool clickIn(WId window, const QPoint &offset)
{
    const QRect frame = XDriver::geometry(window);
    return !frame.isNull() && XDriver::clickAt(frame.topLeft() + offset);
}

// The window drawn and still: two grabs a moment apart alike. A screen that
// keeps moving (a spinner) is taken as it is once the bound has passed.
QImage settled(WId window, int milliseconds = 5000)
{
    QImage last;
    QImage now;
    (void)QTest::qWaitFor(
        [&] {
            now = ScreenGrab::window(window);
            const bool still = !now.isNull() && !ScreenGrab::isFlat(now) && now == last;
            last = now;
            if (!still)
                QTest::qWait(kelvoran::test::scaled(100));
            return still;
        },
        kelvoran::test::scaled(milliseconds));
    return now;
}

// Whether the window shows anything else than the grab.
bool changedFrom(WId window, const QImage &before)
{
    const QImage now = ScreenGrab::window(window);
    return !now.isNull() && !ScreenGrab::isFlat(now) && now != before;
}

// The window's new picture after an action, once it changed and stopped
// changing: the action's effect drawn. Null when nothing changed in time.
QImage afterChange(WId window, const QImage &before, int milliseconds = 10000)
{
    if (!QTest::qWaitFor(
            [&] { return changedFrom(window, before); }, kelvoran::test::scaled(milliseconds)))
        return QImage();
    return settled(window);
}

// A value of the client's settings file as the file holds it now. Not
// through QSettings: it keeps the file's contents for the whole process and
// reads them again only when the file's size or time changed since, and a
// read that meets the client's write of the file can leave it with the old
// contents under the new file's size and time, for good.
QVariant stored(const QString &key)
{
    QFile file(Settings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    return IniText::read(file.readAll()).values.value(key);
}

// Whether the account is stored.
bool loggedIn()
{
    return !stored("login/credentials").toByteArray().isEmpty();
}

// Where a button of the classic theme that reads the word is in a grab of
// the window, from a column that crosses it; null while the grab shows no
// such button. Its height follows the bars under the screens (update,
// banner, due date), which come and go with the provider's answers: the
// button is the lowest run of its colour in the column.
QPoint classicButton(const QImage &grab, int column, const QString &word)
{
    const QRgb button = qRgb(0x15, 0x18, 0x1d);
    const QRgb background = qRgb(0x22, 0x26, 0x2f);
    if (grab.isNull() || column < 0 || column >= grab.width())
        return QPoint();
    int bottom = grab.height() - 1;
    while (bottom >= 0 && grab.pixel(column, bottom) != button)
        --bottom;
    int top = bottom;
    while (top > 0 && grab.pixel(column, top - 1) == button)
        --top;
    if (bottom - top < 15)
        return QPoint();
    const int middle = (top + bottom) / 2;
    int left = column;
    while (left > 0 && grab.pixel(left - 1, middle) != background)
        --left;
    int right = column;
    while (right < grab.width() - 1 && grab.pixel(right + 1, middle) != background)
        ++right;
    const QImage row = grab.copy(0, top - 10, grab.width(), bottom - top + 21);
    if (!ScreenText::read(row).contains(word))
        return QPoint();
    return QPoint((left + right) / 2, middle);
}

// Where the connected screen's Disconnect button is in a grab of the
// window; null while the grab does not show that screen. The modern one is
// the round button in the middle, under "Connection Details"; the classic
// one sits 40 px inside the window's right edge.
QPoint disconnectButton(const QImage &grab, bool modern)
{
    if (!modern)
        return classicButton(grab, grab.width() - 45, "disconnect");
    return !grab.isNull() && ScreenText::read(grab).contains("connectiondetails")
        ? QPoint(grab.width() / 2, grab.height() / 2)
        : QPoint();
}

// How many rounds: 50 by default, fewer for a quick look.
int rounds()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("KELVORAN_STRESS_ROUNDS", &ok);
    return ok && wanted > 0 ? wanted : 50;
}

} // namespace

// The real program of the sanitizer build in the demo lab, driven through
// the X server round after round: the theme switched in the settings dialog
// (which replaces the main window), a logout there, and a connection that
// asks for the account again. No round may crash the program or draw a
// sanitizer report.
class TestDemoStress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(TestUser::ensure());
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase() { m_tray.reset(); }

    void themeLogoutLoginConnect()
    {
        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setShowTheme(2);
        DemoLab lab(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        QVERIFY(lab.install(KELVORAN_BINARY));
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab.startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        const qint64 pid = client.processId();
        const auto log = [&client] { return QString::fromUtf8(client.output().right(6000)); };
        const auto count
            = [&client](const QByteArray &text) { return client.output().count(text); };
        const auto waitForMore = [&](const QByteArray &text, int seen, int milliseconds) {
            return client.waitUntil(
                [&](const QByteArray &output) { return output.count(text) > seen; }, milliseconds);
        };
        bool modern = true;
        // Where the client's log of the round under way begins (the first
        // log-in's is the whole log).
        int roundLog = 0;
        // Where a step stopped: the screen as it is and the client's log of
        // the round (printed apart, as a failure's text is cut short).
        const auto stopped = [&](const QString &where, const QString &state) {
            qInfo().noquote() << "The client's log of the round:\n"
                    + QString::fromUtf8(client.output().mid(roundLog));
            return where + " ("
                + ScreenGrab::save(ScreenGrab::screen(), modern ? "modern" : "classic", state)
                + ")";
        };
        // Types the account into the login screen shown (drawn and still):
        // the name into the field at the point, then the password into the
        // next field, each seen taking it (a field without the keyboard loses
        // the keys). The click alone changes the screen (the field's cursor,
        // which blinks): the name must change more than the cursor does. The
        // screen that shows then, or null with why in *failure.
        const auto typeAccount = [&](WId window, const QImage &shown, const QPoint &nameField,
                                     QString *failure) {
            failure->clear();
            QImage now = shown;
            const auto showsMore = [&](const QImage &before) {
                return ScreenGrab::difference(before, ScreenGrab::window(window)) > 0.0003;
            };
            if (!clickIn(window, nameField))
                *failure = "the name field cannot be clicked";
            else if ((now = settled(window)).isNull() || !XDriver::type(DemoLab::user()))
                *failure = "the name field cannot be typed into";
            else if (!QTest::qWaitFor([&] { return showsMore(now); }, kelvoran::test::scaled(10000))
                || (now = settled(window)).isNull())
                *failure = "the name field does not take the name";
            else if (!XDriver::key("Tab") || !XDriver::type(DemoLab::password()))
                *failure = "the password field cannot be typed into";
            else if ((now = afterChange(window, now)).isNull())
                *failure = "the password field does not take the password";
            return failure->isEmpty() ? now : QImage();
        };

        QList<WId> windows;
        QVERIFY(QTest::qWaitFor([&] { return !(windows = windowsOf(pid, QString())).isEmpty(); },
            kelvoran::test::scaled(60000)));
        WId window = windows.first();
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000), qPrintable(log()));
        // The first-page login, its name field under the logo and version;
        // Return in the password field logs in.
        const QString firstLogin = "first login: ";
        QImage login;
        if (!QTest::qWaitFor(
                [&] { return ScreenText::read(login = settled(window)).contains("password"); },
                kelvoran::test::scaled(30000)))
            QFAIL(
                qPrintable(stopped(firstLogin + "the login screen does not show", "first-login")));
        // Why a login typed through typeAccount stopped.
        QString failure;
        login = typeAccount(window, login, QPoint(login.width() / 2, 87), &failure);
        if (login.isNull())
            QFAIL(qPrintable(stopped(firstLogin + failure, "first-login")));
        QVERIFY(XDriver::key("Return"));
        if (!QTest::qWaitFor(loggedIn, kelvoran::test::scaled(60000)))
            QFAIL(qPrintable(stopped(firstLogin + "the account is not stored", "first-login")));

        const QByteArray passwordRequest = "QmlMainWindow::vpnPasswordRequest";
        const QByteArray connected = "State updated: -  \"CONNECTED\"";
        const QByteArray disconnected = "TrayIcon::vpnDisconnectedState";
        const int total = rounds();
        for (int round = 1; round <= total; ++round) {
            const QString where = QStringLiteral("round %1: ").arg(round);
            roundLog = client.output().size();
            // A click that led nowhere: where it went, the screen and the log.
            const auto missed
                = [&](const QPoint &point, const QString &what, const QString &state) {
                      return stopped(where
                              + QStringLiteral("the click at %1,%2 did not %3")
                                    .arg(point.x())
                                    .arg(point.y())
                                    .arg(what),
                          state);
                  };
            // Each click waits for the screen it aims at, drawn and still, and
            // the next one for what the click led to: a busy machine lays out late.
            QImage shown = settled(window);
            QVERIFY2(!shown.isNull(), qPrintable(where + "the main window is not drawn"));
            // The gear at the top right, or the link above Connect.
            const QRect frame = XDriver::geometry(window);
            QVERIFY(clickIn(window, modern ? QPoint(frame.width() - 29, 15) : QPoint(300, 276)));
            QList<WId> dialogs;
            QVERIFY2(
                QTest::qWaitFor([&] { return !(dialogs = windowsOf(pid, "Settings")).isEmpty(); },
                    kelvoran::test::scaled(20000)),
                qPrintable(where + log()));
            const WId dialog = dialogs.first();
            QVERIFY(XDriver::focus(dialog));
            // It opens on the General page, where the last Save left it.
            QImage page = settled(dialog);
            // Account: Logout acts at once.
            QVERIFY(clickIn(dialog, QPoint(50, 260)));
            QVERIFY2(!(page = afterChange(dialog, page)).isNull(),
                qPrintable(where + "the Account page does not show"));
            QVERIFY(clickIn(dialog, QPoint(509, 71)));
            QTRY_VERIFY2_WITH_TIMEOUT(!loggedIn(), qPrintable(where + log()), 20000);
            // General: the other theme from the drop-down list, then Save.
            page = settled(dialog);
            QVERIFY(clickIn(dialog, QPoint(50, 20)));
            QVERIFY2(!afterChange(dialog, page).isNull(),
                qPrintable(where + "the General page does not show"));
            const QList<WId> closed = XDriver::windowsOfProcess(pid);
            const auto listShown = [&] { return XDriver::windowsOfProcess(pid) != closed; };
            QVERIFY(clickIn(dialog, QPoint(1122, 378)));
            QTRY_VERIFY2_WITH_TIMEOUT(
                listShown(), qPrintable(where + "the theme list does not open"), 10000);
            QVERIFY(XDriver::type(modern ? "c" : "m"));
            QVERIFY(XDriver::key("Return"));
            QTRY_VERIFY2_WITH_TIMEOUT(
                !listShown(), qPrintable(where + "the theme list does not close"), 10000);
            const int beforeSave = client.output().size();
            QVERIFY(clickIn(dialog, QPoint(1065, 478)));
            modern = !modern;
            QTRY_VERIFY2_WITH_TIMEOUT(
                windowsOf(pid, "Settings").isEmpty(), qPrintable(where + log()), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(
                stored("preferences/showTheme").toInt(), modern ? 2 : 1, 20000);
            // The window of the new theme replaces the old one: a whole new
            // QML engine, as slow to build on a busy machine as the first window.
            const WId old = window;
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             windows = windowsOf(pid, QString());
                             return windows.size() == 1 && windows.first() != old;
                         },
                         kelvoran::test::scaled(60000)),
                qPrintable(where + log()));
            window = windows.first();
            QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));
            // The new window asks whether there is a newer version; the answer
            // brings the update bar, which moves the classic Connect button up.
            // A click aimed before it lands below the button.
            QVERIFY2(client.waitUntil(
                         [&](const QByteArray &output) {
                             const int asked = output.lastIndexOf("LifeCycleClient/doCheckVersion");
                             return asked >= beforeSave
                                 && output.indexOf("LifeCycleClient/OnCheckVersion", asked) > 0;
                         },
                         30000),
                qPrintable(where + "the new window's version check is not answered: " + log()));
            shown = settled(window);
            QVERIFY2(!shown.isNull(), qPrintable(where + "the new window is not drawn"));
            // A screenshot of each theme's steps, the first time.
            const bool grab = round <= 2;
            QImage image;
            if (grab)
                KELVORAN_GRAB_WINDOW(
                    image, window, modern ? "modern" : "classic", "after-the-theme-change");

            // Connect asks for the account, then connects.
            const int requests = count(passwordRequest);
            const int connections = count(connected);
            const QRect size = XDriver::geometry(window);
            // The classic Connect button across the bottom, left of its mark.
            QPoint connect(size.width() / 2, size.height() / 2);
            if (!modern
                && !QTest::qWaitFor(
                    [&] {
                        connect = classicButton(settled(window), size.width() / 2 - 60, "connect");
                        return !connect.isNull();
                    },
                    kelvoran::test::scaled(30000)))
                QFAIL(qPrintable(where + "no Connect button shows: "
                    + ScreenGrab::save(ScreenGrab::window(window), "classic", "connect")));
            QVERIFY(clickIn(window, connect));
            if (!waitForMore(passwordRequest, requests, 30000))
                QFAIL(qPrintable(missed(connect, "ask for the account", "connect-clicked")));
            // The login screen: name, password, remembered, Login. The modern
            // one moves down under the account's logo once there is one.
            shown = afterChange(window, shown);
            QVERIFY2(!shown.isNull(), qPrintable(where + "the login screen does not show"));
            if (grab)
                KELVORAN_GRAB_WINDOW(image, window, modern ? "modern" : "classic", "login");
            const QPoint down(0, modern && whiteLabelLogoFile().exists() ? 35 : 0);
            shown = typeAccount(
                window, shown, QPoint(size.width() / 2, modern ? 87 : 142) + down, &failure);
            if (shown.isNull())
                QFAIL(qPrintable(stopped(where + failure, "login")));
            QVERIFY(clickIn(window, (modern ? QPoint(37, 161) : QPoint(87, 238)) + down));
            QVERIFY2(!afterChange(window, shown).isNull(),
                qPrintable(where + "the remembered box does not tick"));
            QVERIFY(clickIn(window, (modern ? QPoint(293, 203) : QPoint(168, 284)) + down));
            if (!waitForMore(connected, connections, 60000))
                QFAIL(qPrintable(stopped(where + "the connection is not made", "connecting")));
            QTRY_VERIFY2_WITH_TIMEOUT(loggedIn(), qPrintable(where + log()), 10000);
            // Disconnect, once the window draws the connected screen: the
            // engine's state comes before the drawing, and a click on the
            // screen still drawn does not reach the button.
            QPoint disconnect;
            if (!QTest::qWaitFor(
                    [&] {
                        disconnect = disconnectButton(settled(window), modern);
                        return !disconnect.isNull();
                    },
                    kelvoran::test::scaled(30000)))
                QFAIL(qPrintable(where + "no Disconnect button shows: "
                    + ScreenGrab::save(
                        ScreenGrab::window(window), modern ? "modern" : "classic", "connected")));
            const int disconnections = count(disconnected);
            QVERIFY(clickIn(window, disconnect));
            if (!waitForMore(disconnected, disconnections, 60000))
                QFAIL(qPrintable(missed(disconnect, "disconnect", "disconnect-clicked")));
            QVERIFY2(client.isRunning(), qPrintable(where + log()));
        }

        // Every round put the machine back.
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString(), 60000);
        const QByteArray output = client.output();
        QVERIFY2(
            !output.contains("runtime error") && !output.contains("Sanitizer"), qPrintable(log()));
        QVERIFY(XDriver::closeFromFrame(window));
        QTRY_VERIFY_WITH_TIMEOUT(!client.isRunning(), 30000);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
    }

private:
    std::unique_ptr<TrayHost> m_tray;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoStress)
#include "tst_demostress.moc"
