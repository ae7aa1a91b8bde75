#include "NamespaceSandbox.h"
#include "ProcessMappings.h"
#include "ScreenGrab.h"
#include "ScreenText.h"
#include "TestFiles.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/EngineLab.h"
#include "lab/LabProcess.h"

#include "gui/RobotoFont.h"
#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QRect>
#include <QToolTip>
#include <algorithm>
#include <memory>

using namespace kelvoran::test;

namespace {

// Where the X server has the window, as a person sees it.
QRect geometry(WId window)
{
    QString output;
    if (!XDriver::xdotool({ "getwindowgeometry", "--shell", QString::number(window) }, &output))
        return {};
    QMap<QString, int> values;
    for (const QString &line : output.split('\n'))
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(
        values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

// The device the lab's target is reached through from the client's namespace.
QString routeToTarget()
{
    QString output;
    NamespaceSandbox::run("ip", { "-o", "route", "get", NetworkLab::target() }, &output);
    return output.section(" dev ", 1).section(' ', 0, 0);
}

// The picture's two commonest colours besides white, as the build converted it.
QList<QRgb> commonColours(const QString &picture)
{
    const QImage image(picture);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255 && qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel))) < 200)
                ++counts[pixel];
        }
    QList<QRgb> colours = counts.keys();
    std::sort(colours.begin(), colours.end(),
        [&counts](QRgb left, QRgb right) { return counts[left] > counts[right]; });
    return colours.mid(0, 2);
}

// Pixels of the grab close to the colour: a smoothly scaled picture keeps
// its colours inside its areas.
int pixelsNear(const QImage &image, QRgb colour)
{
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            near += qAbs(qRed(pixel) - qRed(colour)) < 24
                && qAbs(qGreen(pixel) - qGreen(colour)) < 24
                && qAbs(qBlue(pixel) - qBlue(colour)) < 24;
        }
    return near;
}

// The tool tip the program shows while the pointer rests on its tray icon,
// as the screen shows it once it is one of the expected pictures, else the
// last grab: the tip's window is on the screen before it is drawn, showing
// what lies below it until then, a while on a busy machine. The tip is the
// window that says it is a tool tip, not just any new one: on a busy machine
// the icon's own window can be new by then too. The pointer is brought back
// onto the icon while no tip shows: the tray host may still be moving the
// icon into place when the pointer first comes. Null when no tip came, and
// then what the screen had is in the failure.
QImage trayToolTipOf(qint64 pid, const QList<QImage> &expected, QString *failure)
{
    WId tip = 0;
    QRect icon;
    QPoint pointer;
    (void)QTest::qWaitFor(
        [&] {
            const WId window = TrayHost::iconOf(pid);
            icon = window ? XDriver::geometry(window) : QRect();
            pointer = XDriver::pointer();
            if (!icon.isEmpty() && !icon.contains(pointer))
                XDriver::moveTo(icon.center());
            for (const WId window : XDriver::windowsOfProcess(pid))
                if (XDriver::windowTypes(window).contains("_NET_WM_WINDOW_TYPE_TOOLTIP"))
                    tip = window;
            return tip != 0;
        },
        kelvoran::test::scaled(10000));
    QImage image;
    if (tip)
        (void)QTest::qWaitFor([&] { return expected.contains(image = ScreenGrab::window(tip)); },
            kelvoran::test::scaled(10000));
    else
        *failure = QString("no tool tip came; the icon was at %1,%2 %3x%4, the pointer at %5,%6")
                       .arg(icon.x())
                       .arg(icon.y())
                       .arg(icon.width())
                       .arg(icon.height())
                       .arg(pointer.x())
                       .arg(pointer.y());
    XDriver::moveTo(QPoint(1200, 1000));
    return image;
}

// The same tool tip with the text, drawn by this process in the program's
// style and font (as the widget draws itself: a tip shown far from the
// pointer does not stay on the screen).
QImage ownToolTip(const QString &text)
{
    QToolTip::showText(QPoint(700, 700), text);
    QWidget *label = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    label = widget;
            return label != nullptr;
        },
        kelvoran::test::scaled(5000));
    const QImage image
        = label ? label->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    QToolTip::hideText();
    return image;
}

// The light text in the area of a grab as black on white, the rest white:
// what OCR reads best, and the same picture while only dark things move.
QImage lightText(const QImage &grab, const QRect &area)
{
    QImage text(grab.copy(area).convertToFormat(QImage::Format_Grayscale8));
    for (int y = 0; y < text.height(); ++y) {
        uchar *line = text.scanLine(y);
        for (int x = 0; x < text.width(); ++x)
            line[x] = line[x] > 160 ? 0 : 255;
    }
    return text;
}

// What OCR reads in the area of a grab. The area is scaled up smoothly
// first: the screen's small glyphs are too few pixels for the reader.
QString readText(const QImage &grab, const QRect &area)
{
    const QImage larger
        = grab.copy(area).scaled(area.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return ScreenText::read(lightText(larger, larger.rect()));
}

// Whether the grab shows the first-page login, as a person reads it (the
// login's white fields would be black in lightText). The window opens on
// the connect screen and turns to the login a frame or more after the
// request, later on a busy machine.
bool showsLogin(const QImage &grab)
{
    return ScreenText::read(grab).contains("forgotpassword");
}

// Whether the grab shows the flag of these colours.
bool showsFlag(const QImage &grab, const QList<QRgb> &flag)
{
    return std::all_of(flag.cbegin(), flag.cend(),
        [&grab](QRgb colour) { return pixelsNear(grab, colour) >= 30; });
}

bool pingTarget()
{
    return NamespaceSandbox::run("ping", { "-c", "1", "-W", "2", NetworkLab::target() }) == 0;
}

} // namespace

// The real program in the default run mode, in the demo lab, as a person
// uses it, once per theme: the first-page login, the connect screen, the
// loading screen's steps (modern), a tunnel that carries a ping, the status
// screen, and back to the state the machine had before the program started.
class TestDemoSmoke : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY(TestUser::ensure());
        m_tray = std::make_unique<TrayHost>();
        QVERIFY2(m_tray->isUp(), qPrintable(m_tray->failure()));
        // Tool tips drawn here as the program draws its own.
        QApplication::setStyle("fusion");
        RobotoFont::apply();
        // Loaded once here, so that the first chain does not show in a snapshot.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase() { m_tray.reset(); }

    // The tray icon's tool tip names the program with the catalogue's text:
    // the same picture as a tool tip of that text drawn here.
    void trayToolTip()
    {
        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setTrayIconEnabled(true);
        // Its balloons are tool tip windows too.
        GuiSettings().setDisplayNotifications(false);
        DemoLab lab(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        QVERIFY(lab.install(KELVORAN_BINARY));
        const QSharedPointer<QProcess> process = lab.startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000),
            client.output().right(6000).constData());
        WId icon = 0;
        QTRY_VERIFY_WITH_TIMEOUT((icon = TrayHost::iconOf(client.processId())) != 0, 30000);
        // The window clear of the tray host's strip at the top left.
        for (const WId window : XDriver::windowsOfProcess(client.processId()))
            if (window != icon)
                QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));
        // Before or after the engine's first state reached the tray.
        const QList<QImage> expected { ownToolTip("Kelvoran"),
            ownToolTip("Kelvoran - Disconnected") };
        QVERIFY(!expected.contains(QImage()));
        QString failure;
        const QImage toolTip = trayToolTipOf(client.processId(), expected, &failure);
        QVERIFY2(!toolTip.isNull(), qPrintable(failure));
        ScreenGrab::save(toolTip, "any", "tool-tip");
        QVERIFY(expected.contains(toolTip));
        lab.stopClient();
    }

    void loginConnectDisconnectQuit_data()
    {
        QTest::addColumn<QString>("theme");
        // Where the first-page login has its name field, from the window's top.
        QTest::addColumn<int>("nameFieldY");
        QTest::newRow("modern, WireGuard by a click") << "modern" << 87;
        QTest::newRow("classic, OpenVPN seeded, by clicks") << "classic" << 142;
    }

    void loginConnectDisconnectQuit()
    {
        QFETCH(QString, theme);
        QFETCH(int, nameFieldY);
        const bool modern = theme == QLatin1String("modern");
        // The program's own directories for this row alone, given to the user.
        TemporaryHome home;
        QVERIFY(TestUser::own(home.path()));
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings().setShowTheme(modern ? 2 : 1);

        auto lab = std::make_unique<DemoLab>(TestUser::uid(), TestUser::gid());
        QVERIFY2(lab->isUp(), qPrintable(lab->failure()));
        QVERIFY(lab->install(KELVORAN_BINARY));
        if (!modern) {
            const QSharedPointer<ConnectionPreferences> preferences
                = EngineLab::openVpnPreferences("udp");
            QVERIFY(preferences);
            Settings settings;
            settings.setTunnelType(TunnelType::openVpn());
            settings.saveConnectionPreferences(*preferences);
        }
        const QString before = NetworkLab::snapshot();

        const QSharedPointer<QProcess> process = lab->startClient({}, QProcess::MergedChannels);
        QVERIFY(process);
        LabProcess client(process);
        const auto log = [&client] { return QString::fromUtf8(client.output().right(6000)); };
        QList<WId> windows;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(windows = XDriver::windowsOfProcess(client.processId())).isEmpty(), 60000);
        const WId window = windows.first();
        // Clear of the tray host's strip at the top left.
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(window), "300", "100" }));

        // The first-page login: the engine asks for the account at its start.
        QVERIFY2(client.waitFor("QmlMainWindow::vpnPasswordRequest", 60000), qPrintable(log()));
        QImage image;
        const bool login
            = QTest::qWaitFor([&] { return showsLogin(image = ScreenGrab::window(window)); },
                kelvoran::test::scaled(30000));
        const QString loginGrab = ScreenGrab::save(image, theme, "login");
        QVERIFY2(login, qPrintable("no login screen: " + loginGrab));
        // Drawn by Qt Quick's software renderer: no OpenGL driver came in,
        // though the X server offers GLX.
        const QStringList mapped = ProcessMappings::files(client.processId());
        QVERIFY(!mapped.filter("libQt5Quick").isEmpty());
        const QStringList drivers = ProcessMappings::openGlDrivers(mapped);
        QVERIFY2(drivers.isEmpty(), qPrintable(drivers.join(' ')));
        const QRect frame = geometry(window);
        QVERIFY(XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, nameFieldY)));
        QVERIFY(XDriver::type(DemoLab::user()));
        QVERIFY(XDriver::key("Tab"));
        QVERIFY(XDriver::type(DemoLab::password()));
        QVERIFY(XDriver::key("Return"));
        QVERIFY2(client.waitFor("user logged in status  \"true\"", 60000), qPrintable(log()));
        // The connect screen: the lab's site is in the United States, its
        // flag, which the program carries in itself, beside the location.
        const QList<QRgb> flag = commonColours(KELVORAN_FLAGS_DIRECTORY "/flag_us.png");
        QCOMPARE(flag.size(), 2);
        const bool flagShown
            = QTest::qWaitFor([&] { return showsFlag(image = ScreenGrab::window(window), flag); },
                kelvoran::test::scaled(60000));
        const QString connectGrab = ScreenGrab::save(image, theme, "connect");
        QVERIFY2(flagShown, qPrintable("no flag: " + connectGrab + "\n" + log()));

        const QByteArray connected = "State updated: -  \"CONNECTED\"";
        if (modern) {
            // The lab answers the tunnel's setup late: the loading screen
            // keeps its rows that long, long enough to be seen on a busy
            // machine too.
            ProviderFault late;
            late.delayMs = kelvoran::test::scaled(3000);
            late.times = 1;
            QVERIFY(lab->provider().setFault("/api/v1/setup-dynamic", late));
            QVERIFY(XDriver::clickAt(geometry(window).center()));
            QVERIFY2(client.waitFor("Connect WireGuard", 10000), qPrintable(log()));
            // Meanwhile the loading screen lists the steps with the
            // catalogue's texts, in a drawer at the top that keeps clear of
            // the round button, the newest step in sight. Reading a grab takes
            // about as long as the screen shows on a busy machine: every
            // different grab is kept, and read once connected, the latest first.
            const QRect steps(0, 40, frame.width(), 260);
            QList<QImage> grabs;
            QImage shown;
            (void)QTest::qWaitFor(
                [&] {
                    const QImage grab = ScreenGrab::window(window);
                    const QImage text = grab.isNull() ? QImage() : lightText(grab, steps);
                    if (text != shown) {
                        shown = text;
                        grabs.prepend(grab);
                    }
                    return !client.isRunning() || client.output().contains(connected);
                },
                kelvoran::test::scaled(180000));
            QStringList read;
            const auto readStep = [&] {
                for (const QImage &grab : qAsConst(grabs)) {
                    read.append(readText(grab, steps));
                    if (read.last().contains("startingwireguard"))
                        return !ScreenGrab::save(grab, theme, "loading").isEmpty();
                }
                return false;
            };
            QVERIFY2(readStep(), qPrintable(read.join(" | ")));
        } else {
            // The Connect button across the bottom, above the update bar that the
            // lab's version service (it offers a newer version) brings.
            QVERIFY(
                XDriver::clickAt(frame.topLeft() + QPoint(frame.width() / 2, frame.height() - 77)));
            QVERIFY2(client.waitFor("Connect OpenVPN 2.4", 10000), qPrintable(log()));
        }
        QVERIFY2(client.waitFor(connected, 180000), qPrintable(log()));
        QTRY_VERIFY_WITH_TIMEOUT(routeToTarget() != NetworkLab::outerInterface(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pingTarget(), 30000);
        // The tunnel's name servers, in a file that names the program.
        const QByteArray resolvConf = readFile("/etc/resolv.conf");
        QVERIFY2(resolvConf.startsWith("# resolv.conf(5) file generated by Kelvoran\n"),
            resolvConf.constData());
        KELVORAN_GRAB_WINDOW(image, window, theme, "connected");

        if (modern) {
            QVERIFY(XDriver::clickAt(geometry(window).center()));
        } else {
            // The Disconnect button at the bottom right, above the update bar.
            QVERIFY(XDriver::clickAt(
                frame.topLeft() + QPoint(frame.width() * 7 / 10, frame.height() - 51)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString(), 60000);

        // Disconnected and without the tray icon, closing the window quits.
        QVERIFY(XDriver::closeFromFrame(window));
        QTRY_VERIFY2_WITH_TIMEOUT(!client.isRunning(), qPrintable(log()), 30000);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(log()));
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());

        // Written by root here as well: the lab gives it back as it ends.
        GuiSettings().setShowTheme(modern ? 1 : 2);
        const QString settingsFile = Settings().fileName();
        lab.reset();
        QCOMPARE(QFileInfo(settingsFile).ownerId(), TestUser::uid());
    }

private:
    std::unique_ptr<TrayHost> m_tray;
};

KELVORAN_ROOT_TEST_MAIN(TestDemoSmoke)
#include "tst_demosmoke.moc"
