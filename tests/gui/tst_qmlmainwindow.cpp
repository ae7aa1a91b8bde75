#include "ConnectScreenFixture.h"
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "ScreenGrab.h"
#include "ScreenModelFixture.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TrayHost.h"
#include "XDriver.h"

#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendDispatcher.h"
#include "messaging/VpnTerminationReport.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"
#include "shell/QmlQuickView.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

using namespace kelvoran::test;

namespace {

using Event = std::function<void(VpnFrontend &)>;

QSharedPointer<ConnectionParameters> noAttempt()
{
    return QSharedPointer<ConnectionParameters>(new NullConnectionParameters);
}

Event disconnected(bool remember = true)
{
    return [remember](VpnFrontend &frontend) {
        frontend.vpnDisconnectedState(DisconnectedState(
            noAttempt(), false, QStringLiteral("alice"), remember, fullCatalogue(), {}));
    };
}

Event firstStep()
{
    return [](VpnFrontend &frontend) {
        frontend.vpnStartupProgress(progress(0, QStringLiteral("INIT_CONNECTION")));
    };
}

Event connected()
{
    return [](VpnFrontend &frontend) {
        frontend.vpnConnectionState(ConnectedState(ConnectedState(openVpnAttempt(), false),
            QStringLiteral("CONNECTED"), QString(), QStringLiteral("203.0.113.200"),
            QStringLiteral("198.51.100.10"), QString()));
    };
}

Event passwordRequest(int requestType)
{
    return [requestType](VpnFrontend &frontend) {
        frontend.vpnPasswordRequest(PasswordRequestMessage(
            openVpnAttempt(), 0, QStringLiteral("alice"), false, requestType));
    };
}

Event terminated()
{
    return [](VpnFrontend &frontend) {
        frontend.vpnTerminated(VpnTerminationReport(openVpnAttempt()));
    };
}

// The six loaders of the view's document, in screen order.
QList<QQuickItem *> loaders(QQuickView &view)
{
    QList<QQuickItem *> found;
    if (!view.rootObject())
        return found;
    for (QQuickItem *child : view.rootObject()->childItems()) {
        if (child->inherits("QQuickLoader"))
            found << child;
    }
    return found;
}

// The numbers (1 to 6) of the screens whose loader is visible.
QList<int> visibleScreens(QQuickView &view)
{
    QList<int> visible;
    const QList<QQuickItem *> all = loaders(view);
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i)->isVisible())
            visible << i + 1;
    }
    return visible;
}

QQuickItem *screenItem(QQuickView &view, int screen)
{
    const QList<QQuickItem *> all = loaders(view);
    if (screen < 1 || screen > all.size())
        return nullptr;
    return all.at(screen - 1)->property("item").value<QQuickItem *>();
}

QQuickItem *namedIn(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeFirst();
        if (next && next->objectName() == name)
            return next;
        if (next)
            pending << next->childItems();
    }
    return nullptr;
}

// The animations of the view's screens that run, by object name (by class
// when they have none), hidden screens' and controls' own included.
QString runningAnimations(QQuickView &view)
{
    QStringList running;
    for (const QObject *object : view.rootObject()->findChildren<QObject *>()) {
        if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool())
            running << (object->objectName().isEmpty() ? object->metaObject()->className()
                                                       : object->objectName());
    }
    return running.join(QStringLiteral(", "));
}

bool isWithin(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (; item; item = item->parentItem()) {
        if (item == ancestor)
            return true;
    }
    return false;
}

// Records every item a mouse press reaches, as the window delivers it.
class PressWitness : public QObject {
public:
    PressWitness() { qApp->installEventFilter(this); }
    ~PressWitness() override { qApp->removeEventFilter(this); }

    QList<QPointer<QQuickItem>> receivers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            if (auto *item = qobject_cast<QQuickItem *>(watched))
                receivers << item;
        }
        return false;
    }
};

void setTheme(const QString &theme)
{
    GuiSettings settings;
    settings.setAccessibilityEnabled(theme == "accessibility");
    settings.setShowTheme(theme == "modern" || theme == "accessibility" ? 2 : 1);
}

// A main window with its own view, on a recording backend, as the GUI run
// mode builds one.
struct WindowFixture {
    WindowFixture()
        : window(new QmlMainWindow(&os, &statistics, &backend, nullptr, nullptr,
            QStringLiteral("https://support.example/whatsmyip"),
            QStringLiteral("https://support.example/password"), QStringLiteral("v1.2.3")))
    {
    }

    NullOsAbstraction os;
    UserStatistics::Map statistics;
    RecordingBackend backend;
    QScopedPointer<QmlMainWindow> window;
};

} // namespace

Q_DECLARE_METATYPE(Event)

// The main window's view on the test's X server: its document, the screens
// the backend's events bring up, and closing and minimising as the window
// system delivers them.
class TestQmlMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        m_catalogue = parametersCatalogue();
        globalServerSiteDetailsLists() = fullCatalogue();
        QVERIFY(installCatalogue());
        GuiSettings::setSystemTrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
        QVERIFY(XDriver::moveTo(QPoint(0, 0)));
    }

    void init()
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("preferences"));
        settings.remove(QString());
        m_log = std::make_unique<LogCapture>(LogCapture::Forwarding::On);
    }

    void cleanup()
    {
        m_fixture.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList warnings = m_log->lines(QtWarningMsg) + m_log->lines(QtCriticalMsg);
        m_log.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void loadsEveryScreen_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("minimumHeight");
        QTest::addColumn<QString>("folder");

        QTest::newRow("modern") << "modern" << 508 << "/modern/";
        QTest::newRow("classic") << "classic" << 578 << "/classic/";
        QTest::newRow("accessibility") << "accessibility" << 578 << "/classic/";
    }

    // All six documents load without a warning (cleanup checks the log), the
    // connect screen alone shows, and the view is the window a person sees.
    void loadsEveryScreen()
    {
        QFETCH(QString, theme);
        QFETCH(int, minimumHeight);
        QFETCH(QString, folder);

        setTheme(theme);
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        QCOMPARE(view.minimumSize(), QSize(367, minimumHeight));
        QCOMPARE(view.size(), QSize(367, qMax(558, minimumHeight)));
        QCOMPARE(view.rootObject()->size(), QSizeF(view.size()));

        QmlMainModel *model = m_fixture->window->controller()->mainModel().data();
        const QStringList sources { model->connectScreenSrcUrl(), model->serverListScreenSrcUrl(),
            model->loadingScreenSrcUrl(), model->loginScreenSrcUrl(), model->statusScreenSrcUrl(),
            model->firstPageloginScreenSrcUrl() };
        const QList<QQuickItem *> all = loaders(view);
        QCOMPARE(all.size(), 6);
        for (int i = 0; i < all.size(); ++i) {
            QVERIFY2(sources.at(i).contains(folder), qPrintable(sources.at(i)));
            QCOMPARE(all.at(i)->property("source").toUrl(), QUrl(sources.at(i)));
            // Loader.Ready
            QCOMPARE(all.at(i)->property("status").toInt(), 1);
            QVERIFY(screenItem(view, i + 1));
        }
        QCOMPARE(visibleScreens(view), QList<int> { 1 });

        QmlMainWindow &window = *m_fixture->window;
        QCOMPARE(view.title(), QStringLiteral("Kelvoran"));
        QCOMPARE(XDriver::windowName(view.winId()), QStringLiteral("Kelvoran"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvoran"));
        const QImage icon = QIcon(QStringLiteral(":images/kelvoran.png")).pixmap(32).toImage();
        QCOMPARE(view.icon().pixmap(32).toImage(), icon);
        QCOMPARE(window.windowIcon().pixmap(32).toImage(), icon);
        QVERIFY(!window.QMainWindow::isVisible());
        QVERIFY(!static_cast<VpnFrontend &>(window).isVisible());

        // A document cannot fetch anything from the network.
        QNetworkReply *reply = view.engine()->networkAccessManager()->get(
            QNetworkRequest(QUrl(QStringLiteral("http://192.0.2.1/logo.png"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(kelvoran::test::scaled(2000)));
        QCOMPARE(reply->error(), QNetworkReply::ContentAccessDenied);
        reply->deleteLater();
    }

    void screensFollowEvents_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QList<Event>>("events");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("target");
        // The animations that run once the screen is up: only what moves on it.
        QTest::addColumn<QString>("moving");

        for (const QString theme : { "modern", "classic" }) {
            const auto row = [&theme](const char *state) -> QTestData & {
                return QTest::newRow(qPrintable(theme + ' ' + state)) << theme;
            };
            const QString none;
            row("connect") << QList<Event> { connected(), disconnected() } << 1 << "connect"
                           << "selectServerSite" << none;
            // The connect screen's chooser asks for the list, no event.
            row("server list") << QList<Event> {} << 2 << "serverlist"
                               << "dismiss" << none;
            // The modern ring pulses while the attempt runs.
            row("loading") << QList<Event> { firstStep() } << 3 << "loading"
                           << "disconnect" << (theme == "modern" ? "pulse" : none);
            row("login") << QList<Event> { firstStep(), passwordRequest(1) } << 4 << "login"
                         << "abort" << none;
            row("status") << QList<Event> { firstStep(), connected() } << 5 << "status"
                          << "disconnect" << none;
            row("first-page login") << QList<Event> { passwordRequest(0) } << 6 << "firstpagelogin"
                                    << "login" << none;
            row("terminated") << QList<Event> { firstStep(), terminated() } << 1 << ""
                              << "selectServerSite" << none;
        }
    }

    // Events delivered by the dispatcher bring up exactly one screen; its
    // picture reaches the X server and only its items take a click there.
    // Nothing moves on it but what is meant to (a window that animates
    // anything, even on a hidden screen, draws all the time).
    void screensFollowEvents()
    {
        QFETCH(QString, theme);
        QFETCH(QList<Event>, events);
        QFETCH(int, screen);
        QFETCH(QString, state);
        QFETCH(QString, target);
        QFETCH(QString, moving);

        setTheme(theme);
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        VpnFrontendDispatcher dispatcher;
        dispatcher.addFrontend(
            QSharedPointer<VpnFrontend>(m_fixture->window.data(), [](VpnFrontend *) {}));
        // The backend's state at start, as the dispatcher replays it.
        disconnected()(dispatcher);
        for (const Event &event : events)
            event(dispatcher);
        if (screen == 2)
            QVERIFY(clickIn(view, 1, QStringLiteral("selectServerSite")));
        QTRY_COMPARE(visibleScreens(view), QList<int> { screen });
        // A slide or a fade under way ends.
        QTRY_COMPARE(runningAnimations(view), moving);

        if (!state.isEmpty()) {
            QImage image;
            KELVORAN_GRAB_WINDOW(image, view.winId(), theme, state);
        }

        PressWitness witness;
        QVERIFY(clickIn(view, screen, target));
        QTRY_VERIFY(!witness.receivers.isEmpty());
        for (const QPointer<QQuickItem> &item : witness.receivers) {
            QVERIFY(item);
            QVERIFY2(isWithin(item, screenItem(view, screen)), qPrintable(item->objectName()));
        }
        dispatcher.removeAllFrontends();
    }

    void minimizeOnConnect_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<bool>("trayIcon");
        QTest::addColumn<bool>("minimizeOnConnect");
        QTest::addColumn<Event>("current");
        QTest::addColumn<bool>("detached");

        QTest::newRow("remembering") << true << true << true << disconnected(true) << true;
        QTest::newRow("not remembering") << true << true << true << disconnected(false) << false;
        QTest::newRow("connected") << true << true << true << connected() << false;
        QTest::newRow("no tray") << false << true << true << disconnected(true) << false;
        QTest::newRow("tray icon off") << true << false << true << disconnected(true) << false;
        QTest::newRow("setting off") << true << true << false << disconnected(true) << false;
    }

    // The first step of an attempt sends the window to the tray only when
    // the user asked for it and the last state remembers the credentials.
    void minimizeOnConnect()
    {
        QFETCH(bool, trayHost);
        QFETCH(bool, trayIcon);
        QFETCH(bool, minimizeOnConnect);
        QFETCH(Event, current);
        QFETCH(bool, detached);

        std::unique_ptr<TrayHost> host;
        QVERIFY(trayAsWanted(trayHost, host));
        GuiSettings settings;
        settings.setTrayIconEnabled(trayIcon);
        settings.setMinimizeOnConnect(minimizeOnConnect);
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        VpnFrontendDispatcher dispatcher;
        dispatcher.addFrontend(
            QSharedPointer<VpnFrontend>(m_fixture->window.data(), [](VpnFrontend *) {}));
        QSignalSpy toTray(m_fixture->window.data(), &QmlMainWindow::detachMeToTray);
        current(dispatcher);
        QCOMPARE(toTray.count(), 0);
        firstStep()(dispatcher);
        QCOMPARE(visibleScreens(view), QList<int> { 3 });
        QCOMPARE(toTray.count(), detached ? 1 : 0);
        if (detached)
            QCOMPARE(toTray.at(0).at(0).value<QmlMainWindow *>(), m_fixture->window.data());
        // A further first step of the same attempt asks again.
        firstStep()(dispatcher);
        QCOMPARE(toTray.count(), detached ? 2 : 0);
        dispatcher.removeAllFrontends();
    }

    // The window system's close asks the run mode to detach the window;
    // nothing closes it.
    void closeAsksToDetach()
    {
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        QmlMainWindow *window = m_fixture->window.data();
        QSignalSpy detach(window, &QmlMainWindow::detachMe);
        QVERIFY(XDriver::closeFromFrame(view.winId()));
        QTRY_COMPARE(detach.count(), 1);
        QCOMPARE(detach.at(0).at(0).value<QmlMainWindow *>(), window);
        QTest::qWait(kelvoran::test::scaled(300));
        QCOMPARE(detach.count(), 1);
        QVERIFY(view.isVisible());
        QVERIFY(
            XDriver::windowsOfProcess(QCoreApplication::applicationPid()).contains(view.winId()));

        // The hidden main window refuses its close as well.
        QVERIFY(!window->close());
        QCOMPARE(detach.count(), 2);
        QCOMPARE(detach.at(1).at(0).value<QmlMainWindow *>(), window);
        QVERIFY(view.isVisible());
    }

    void geometryAcrossWindows_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("forgotten") << false;
    }

    // Moved and resized through X, closed from the frame: the next window
    // comes up where the last one was, when the user asked for it.
    void geometryAcrossWindows()
    {
        QFETCH(bool, remember);

        GuiSettings().setRememberWindowGeometry(remember);
        const QRect placed(140, 90, 420, 640);
        {
            QmlQuickView *shown = showWindow();
            QVERIFY(shown);
            QmlQuickView &view = *shown;
            const QRect first = XDriver::geometry(view.winId());
            // Nothing stored yet: the document's own size.
            QCOMPARE(first.size(), QSize(367, 558));
            QVERIFY(first != placed);
            QVERIFY(XDriver::xdotool({ "windowmove", QString::number(view.winId()),
                QString::number(placed.x()), QString::number(placed.y()) }));
            QVERIFY(XDriver::xdotool({ "windowsize", QString::number(view.winId()),
                QString::number(placed.width()), QString::number(placed.height()) }));
            QTRY_COMPARE(view.geometry(), placed);
            QSignalSpy detach(m_fixture->window.data(), &QmlMainWindow::detachMe);
            QVERIFY(XDriver::closeFromFrame(view.winId()));
            QTRY_COMPARE(detach.count(), 1);
            QVERIFY(!m_fixture->window->close());
            m_fixture.reset();
        }
        QCOMPARE(GuiSettings().windowGeometry().isEmpty(), !remember);
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        QCOMPARE(XDriver::geometry(view.winId()) == placed, remember);
        QCOMPARE(view.windowState(), Qt::WindowNoState);
    }

    void minimizeToTray_data()
    {
        QTest::addColumn<bool>("trayHost");
        QTest::addColumn<bool>("trayIcon");
        QTest::addColumn<bool>("minimizeToTray");

        for (const bool host : { true, false }) {
            for (const bool icon : { true, false }) {
                for (const bool toTray : { true, false }) {
                    QTest::addRow("host %d, icon %d, to tray %d", host, icon, toTray)
                        << host << icon << toTray;
                }
            }
        }
    }

    // Minimised from the frame, the view goes to the tray only with a tray,
    // its icon on and minimise-to-tray on; otherwise it just stays minimised.
    void minimizeToTray()
    {
        QFETCH(bool, trayHost);
        QFETCH(bool, trayIcon);
        QFETCH(bool, minimizeToTray);

        std::unique_ptr<TrayHost> host;
        QVERIFY(trayAsWanted(trayHost, host));
        GuiSettings settings;
        settings.setTrayIconEnabled(trayIcon);
        settings.setMinimizeToTray(minimizeToTray);
        QmlQuickView *shown = showWindow();
        QVERIFY(shown);
        QmlQuickView &view = *shown;
        QmlMainWindow *window = m_fixture->window.data();
        QSignalSpy toTray(window, &QmlMainWindow::detachMeToTray);
        QVERIFY(XDriver::minimiseFromFrame(view.winId()));
        QTRY_COMPARE(view.windowState(), Qt::WindowMinimized);
        QTest::qWait(kelvoran::test::scaled(100));
        const int expected = trayHost && trayIcon && minimizeToTray ? 1 : 0;
        QCOMPARE(toTray.count(), expected);
        if (expected)
            QCOMPARE(toTray.at(0).at(0).value<QmlMainWindow *>(), window);
        QVERIFY(view.isVisible());
    }

private:
    // A new window, shown as the run mode shows it; null when it never
    // reaches the screen.
    QmlQuickView *showWindow()
    {
        m_fixture = std::make_unique<WindowFixture>();
        QmlQuickView *view = &m_fixture->window->view();
        m_fixture->window->show();
        return QTest::qWaitForWindowExposed(view, kelvoran::test::scaled(5000)) ? view : nullptr;
    }

    // A tray host when wanted; false when the tray's presence is not as wanted.
    static bool trayAsWanted(bool wanted, std::unique_ptr<TrayHost> &host)
    {
        if (wanted) {
            host = std::make_unique<TrayHost>();
            if (!host->isUp())
                qWarning().noquote() << host->failure();
        }
        return QTest::qWaitFor(
            [wanted] { return QSystemTrayIcon::isSystemTrayAvailable() == wanted; },
            kelvoran::test::scaled(5000));
    }

    // Clicks through X at the middle of the named item of a screen.
    static bool clickIn(QQuickView &view, int screen, const QString &name)
    {
        QQuickItem *item = namedIn(screenItem(view, screen), name);
        if (!item || !item->isVisible()) {
            qWarning().noquote() << "no visible" << name << "on screen" << screen;
            return false;
        }
        return XDriver::click(item);
    }

    std::unique_ptr<ConfigDirectory> m_catalogue;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<WindowFixture> m_fixture;
};

KELVORAN_TEST_MAIN(TestQmlMainWindow)
#include "tst_qmlmainwindow.moc"
