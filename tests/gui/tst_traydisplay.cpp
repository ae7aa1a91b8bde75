/*
 * Puts a TrayIcon on a real X display and checks what a user would meet: whether the icon appears,
 * which colours reach the screen, and what mouse clicks on its menus send to a recording backend.
 * The tests start a TrayHost before they build the icon, so the host is destroyed after it. Window
 * system answers arrive late, so geometry, visibility and pixels are polled before a click or a
 * comparison relies on them. The tray probe, the translator and the site list are set once for the
 * whole program, and the tests depend on them.
 */
#include "TestMain.h"
#include "TestTime.h"

#include "NullOsAbstraction.h"
#include "ScreenGrab.h"
#include "ShellTestTools.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "model/ConnectionPreferences.h"
#include "model/ServerSiteDetails.h"
#include "settings/GuiSettings.h"
#include "shell/TrayIcon.h"

#include <QMenu>
#include <QTranslator>
#include <memory>

using namespace kelvoran::test;

namespace {

QImage pictureOf(const QIcon &icon)
{
    // Both sides of a comparison are rendered at the same requested size, so the images can be
    // compared pixel by pixel.
    return icon.pixmap(32, 32).toImage();
}

// Whether the screen area holds a pixel of the colour, give or take a little.
bool showsColour(const QImage &image, QColor colour)
{
    // Each channel may be off by at most 11: for 204, 51, 51 a pixel of 193, 62, 40 still matches,
    // while a red of 192 does not.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) < 12 && qAbs(pixel.green() - colour.green()) < 12
                && qAbs(pixel.blue() - colour.blue()) < 12)
                return true;
        }
    }
    // An image without pixels ends here too, so a polling caller tries again.
    return false;
}

} // namespace

// The tray icon on a real X server, with a tray host (trayer) and without.
class TestTrayDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_catalogue.load(":/kelvoran.qm"));
        QCoreApplication::installTranslator(&m_catalogue);
        // Asks Qt about the real tray. With the setting stored as on, isTrayIconEnabled then
        // depends on the host alone.
        GuiSettings::setSystemTrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
        GuiSettings().setTrayIconEnabled(true);
        // Germany is the one country with two cities, hence the one with a submenu;
        // contextMenuThroughX relies on that.
        globalServerSiteDetailsLists() = ServerSiteDetailsLists({ siteDetails("FRA", "Paris"),
            siteDetails("DEU", "Berlin"), siteDetails("DEU", "Frankfurt") });
    }

    // Deferred deletions otherwise wait for an event loop, so objects of one row could live on
    // into the next.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void enabledFollowsTheHost_data()
    {
        QTest::addColumn<bool>("host");
        QTest::newRow("no tray host") << false;
        QTest::newRow("tray host") << true;
    }

    void enabledFollowsTheHost()
    {
        QFETCH(bool, host);

        // Declared outside the if so that the host stays up until the function ends.
        std::unique_ptr<TrayHost> tray;
        if (host) {
            tray = std::make_unique<TrayHost>();
            QVERIFY2(tray->isUp(), qPrintable(tray->failure()));
        }
        // Waits in both directions: for a new host to register, or for one from an earlier test to
        // vanish.
        QTRY_COMPARE(QSystemTrayIcon::isSystemTrayAvailable(), host);
        QCOMPARE(GuiSettings().isTrayIconEnabled(), host);
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        TrayIcon icon(&backend, &os, &statistics);
        QCOMPARE(icon.isVisible(), host);
        if (host)
            QTRY_VERIFY(icon.systemTrayIcon()->geometry().isValid());
    }

    // The pictures come from the project's own drawings, by tray theme, and
    // reach the screen in the tray.
    void iconsByTheme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("disconnected");
        QTest::addColumn<QString>("connecting");
        QTest::addColumn<QString>("connected");

        QTest::newRow("1") << 1 << "images/trayicon-disconnected.png"
                           << "images/trayicon-connecting.png"
                           << "images/trayicon.png";
        QTest::newRow("2") << 2 << "icons/disconnected-darkMode.svg"
                           << "icons/connecting-darkMode.svg"
                           << "icons/connected-darkMode.svg";
        // A theme number with no drawings of its own gets the same pictures as 2.
        QTest::newRow("other") << 7 << "icons/disconnected-darkMode.svg"
                               << "icons/connecting-darkMode.svg"
                               << "icons/connected-darkMode.svg";
    }

    void iconsByTheme()
    {
        QFETCH(int, theme);
        QFETCH(QString, disconnected);
        QFETCH(QString, connecting);
        QFETCH(QString, connected);

        TrayHost host;
        QVERIFY2(host.isUp(), qPrintable(host.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        // Set before the icon is built, because its first picture is compared straight after
        // construction.
        GuiSettings().setShowTrayTheme(theme);
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        TrayIcon icon(&backend, &os, &statistics);
        const QString drawings = QStringLiteral(KELVORAN_RESOURCES_DIR "/");
        QCOMPARE(
            pictureOf(icon.systemTrayIcon()->icon()), pictureOf(QIcon(drawings + disconnected)));
        // Needed before the grab below: QImage::copy with a null rectangle copies the whole image,
        // and the colour could then be found anywhere on the screen.
        QTRY_VERIFY(icon.systemTrayIcon()->geometry().isValid());
        // The disconnected shield's red on the screen, at the icon.
        QTRY_VERIFY(showsColour(
            ScreenGrab::screen().copy(icon.systemTrayIcon()->geometry()), QColor(204, 51, 51)));
        icon.onConnecting();
        QCOMPARE(pictureOf(icon.systemTrayIcon()->icon()), pictureOf(QIcon(drawings + connecting)));
        icon.onConnected();
        QCOMPARE(pictureOf(icon.systemTrayIcon()->icon()), pictureOf(QIcon(drawings + connected)));
        // Polled because the tray repaints some time after the icon has been changed.
        QTRY_VERIFY(showsColour(
            ScreenGrab::screen().copy(icon.systemTrayIcon()->geometry()), QColor(46, 170, 80)));
        // The setting outlives this GuiSettings object, so the theme is put back for the tests
        // that follow.
        GuiSettings().setShowTrayTheme(2);
    }

    // A right click on the icon opens its menu; a country's city clicked
    // through X starts that site.
    void contextMenuThroughX()
    {
        TrayHost host;
        QVERIFY2(host.isUp(), qPrintable(host.failure()));
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        RecordingBackend backend;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        TrayIcon icon(&backend, &os, &statistics);
        QTRY_VERIFY(icon.systemTrayIcon()->geometry().isValid());

        // Button 3 is the right button in X.
        QVERIFY(XDriver::clickAt(icon.systemTrayIcon()->geometry().center(), 3));
        QTRY_VERIFY(icon.contextMenu()->isVisible());
        QVERIFY(XDriver::clickAt(entryCentre(icon.contextMenu(), "Server")));
        QTRY_VERIFY(icon.serverMenu()->isVisible());
        // Found by being the one entry with a submenu; a second country with several cities would
        // make this pick the last of them.
        QMenu *germany = nullptr;
        for (QAction *action : icon.serverMenu()->actions()) {
            if (action->menu())
                germany = action->menu();
        }
        QVERIFY(germany);
        QVERIFY(XDriver::clickAt(entryCentre(icon.serverMenu(), "Germany")));
        QTRY_VERIFY(germany->isVisible());
        // Visible does not yet mean painted, so the picture is awaited before it is saved.
        QTRY_VERIFY(ScreenGrab::showsAsDrawn(germany));
        const QImage screen = ScreenGrab::screen();
        QVERIFY(!ScreenGrab::save(screen, "tray", "menu").isEmpty());

        QVERIFY(XDriver::clickAt(entryCentre(germany, "Frankfurt")));
        // The click travels through X, so the call is awaited. Comparing the whole list also shows
        // that nothing else was sent.
        QTRY_COMPARE(texts(backend.calls), QStringList { "startVpn" });
        const QJsonObject sent = backend.calls.first().json.value("parameters").toObject();
        QCOMPARE(ConnectionPreferences::fromJson(sent)->serverSiteDetails().serverSiteId(),
            siteDetails("DEU", "Frankfurt").serverSiteId());
        // An open popup takes the mouse, so the next click on the icon has to wait until the menu
        // is gone.
        QTRY_VERIFY(!icon.contextMenu()->isVisible());

        // And a plain entry of the top menu.
        QSignalSpy toggled(&icon, &TrayIcon::toggleMainWindowVisibility);
        QVERIFY(XDriver::clickAt(icon.systemTrayIcon()->geometry().center(), 3));
        QTRY_VERIFY(icon.contextMenu()->isVisible());
        QVERIFY(XDriver::clickAt(entryCentre(icon.contextMenu(), "Show/Hide")));
        QTRY_COMPARE(toggled.size(), 1);
    }

private:
    // A member because installTranslator keeps a pointer to it, not a copy.
    QTranslator m_catalogue;
};

KELVORAN_TEST_MAIN(TestTrayDisplay)
#include "tst_traydisplay.moc"
