/*
 * Hands announcements to a real main window and checks the pop-up from two sides: through its
 * model in this process, and through xdotool, xprop and a window grab on the X server. Every test
 * starts with advertisements hidden, so a test that needs the window switches that setting off
 * before it builds its MainWindowFixture. A picture goes in as Base64 text and comes out as a
 * local file named by the model's image source. Log capture spans each test, and cleanup fails it
 * for a Qt warning that m_expectedWarning does not match.
 */
#include "LinkTools.h"
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "gui/QmlAdvertisementPopUpModel.h"
#include "settings/GuiSettings.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>

using namespace kelvoran::test;

namespace {

// One plain colour lets a single pixel identify the picture in a grab, and two colours give two
// pictures with different bytes.
QString pictureBase64(const QColor &colour)
{
    QImage image(200, 54, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Only the announcement varies, the banner part is fixed. The default dark cyan is the colour that
// the corner test looks for at pixel 100, 20.
AdvertisementMessage announcement(
    const QString &title, const QString &text, const QString &picture = pictureBase64(Qt::darkCyan))
{
    return AdvertisementMessage(
        noParameters(), Banner(1, "banner", 60), Announcement(2, title, picture, text, 60));
}

// Finds an item by its object name below the root object; null when no object has that name.
QQuickItem *item(QmlAdvertisementPopUpModel &popUp, const char *name)
{
    return popUp.view().rootObject()->findChild<QQuickItem *>(name);
}

// xdotool's view of the window: x, y, width and height.
QRect geometryOnTheServer(WId window)
{
    QString output;
    // A failed call gives a null rectangle, which differs from the expected one, so the
    // QTRY_COMPARE around it simply tries again.
    if (!XDriver::xdotool({ "getwindowgeometry", "--shell", QString::number(window) }, &output))
        return QRect();
    // The shell format has one KEY=value per line: "WIDTH=200" becomes values["WIDTH"] = 200. A
    // key that did not come reads as 0, and so does a value that is not a number.
    QMap<QString, int> values;
    for (const QString &line : output.split('\n'))
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

QString windowProperties(WId window)
{
    // The outcome of xprop is not passed on; callers search the text and print it when a property
    // is not in it.
    QString output;
    XDriver::runTool("xprop",
        { "-id", QString::number(window), "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS" }, &output);
    return output;
}

} // namespace

// The tests share one X display and process, and some of them expect the process to own exactly
// one window or none, so a window left over from one test would fail a later one.
class TestAdvertisementPopUp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The backend has to be chosen before the first QQuickWindow exists; later calls have no
        // effect.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // XDriver watches its tools' ends through signal spies.
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    void init()
    {
        // Set again before each test, because some tests switch it off and one ticks the box that
        // changes it.
        GuiSettings().setHideAdvertisements(true);
        m_log.reset(new LogCapture(LogCapture::Forwarding::On));
    }

    void cleanup()
    {
        QStringList warnings = m_log->lines(QtWarningMsg);
        // The default pattern matches only an empty line, so without an expected warning all real
        // warnings stay in the list.
        warnings.erase(
            std::remove_if(warnings.begin(), warnings.end(),
                [this](const QString &line) { return m_expectedWarning.match(line).hasMatch(); }),
            warnings.end());
        // The capture ends and the pattern is put back before the comparison: a failing QCOMPARE
        // returns at once, and the next test would inherit whatever had not been reset.
        m_log.reset();
        m_expectedWarning = QRegularExpression("^$");
        QCOMPARE(warnings, QStringList());
    }

    void hiddenByDefault()
    {
        MainWindowFixture fixture;
        QmlAdvertisementPopUpModel &popUp = *fixture.controller().advertisementPopUpModel();
        const QString picture = pictureBase64(Qt::darkCyan);
        fixture.window->advertisement(announcement("Spring", "Half price", picture));

        // A hidden pop-up still takes the whole announcement: the picture is decoded and written,
        // and title and text are set.
        QVERIFY(popUp.imageSource().isLocalFile());
        QCOMPARE(TemporaryHome::readFile(popUp.imageSource().toLocalFile()),
            QByteArray::fromBase64(picture.toLatin1()));
        QCOMPARE(popUp.adsTitle(), QStringLiteral("Spring"));
        QCOMPARE(popUp.adsText(), QStringLiteral("Half price"));
        QVERIFY(popUp.doNotShowAgainChecked());
        // Gives a window that should not appear the time to do so, before the model and then the X
        // server are asked.
        QTest::qWait(kelvoran::test::scaled(300));
        QVERIFY(!popUp.view().isVisible());
        QCOMPARE(XDriver::windowsOfProcess(QCoreApplication::applicationPid()), QList<WId>());
    }

    void shownInTheBottomRightCorner()
    {
        GuiSettings().setHideAdvertisements(false);
        MainWindowFixture fixture;
        QmlAdvertisementPopUpModel &popUp = *fixture.controller().advertisementPopUpModel();
        fixture.window->advertisement(announcement("Spring <b>sale</b>", "Half price"));
        QTRY_VERIFY(popUp.view().isExposed());
        QVERIFY(!popUp.doNotShowAgainChecked());

        const WId window = popUp.view().winId();
        QCOMPARE(
            XDriver::windowsOfProcess(QCoreApplication::applicationPid()), QList<WId> { window });
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // QRect's right() is left + width - 1. On a 1280 by 1024 screen at 0, 0 the expected
        // corner is 1279 - 200 = 1079 and 1023 - 350 = 673, so one pixel column and one row stay
        // free at the screen's edge. The comparison is retried because the server may place the
        // window later than Qt reports it exposed.
        QTRY_COMPARE(geometryOnTheServer(window),
            QRect(screen.right() - 200, screen.bottom() - 350, 200, 350));
        const QString properties = windowProperties(window);
        QVERIFY2(properties.contains("_NET_WM_WINDOW_TYPE_UTILITY"), qPrintable(properties));
        // Motif hints: flags 2 (decorations given), functions, decorations 0.
        QVERIFY2(properties.contains("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x1, 0x0,"),
            qPrintable(properties));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, window, "default", "shown");
        QCOMPARE(image.size(), QSize(200, 350));
        // The picture band at the top, the background below it.
        QCOMPARE(QColor(image.pixel(100, 20)), QColor(Qt::darkCyan));
        QCOMPARE(QColor(image.pixel(5, 340)), QColor("#0c0e27"));
    }

    void buttonsClickedThroughX_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::newRow("do not show again, close") << true;
        QTest::newRow("close") << false;
    }
    void buttonsClickedThroughX()
    {
        QFETCH(bool, tick);
        // xdotool waits for a motion event, which a pointer already in place never sends.
        QVERIFY(XDriver::moveTo(QPoint(0, 0)));
        GuiSettings().setHideAdvertisements(false);
        MainWindowFixture fixture;
        QmlAdvertisementPopUpModel &popUp = *fixture.controller().advertisementPopUpModel();
        fixture.window->advertisement(announcement("One", "First"));
        QTRY_VERIFY(popUp.view().isExposed());
        if (tick) {
            QVERIFY(XDriver::click(item(popUp, "doNotShowAgain")));
            // Waits until the tick has reached the model, so that the close click cannot overtake
            // it.
            QTRY_VERIFY(popUp.doNotShowAgainChecked());
        }
        QVERIFY(XDriver::click(item(popUp, "closeButton")));
        QTRY_VERIFY(!popUp.view().isVisible());
        // After closing, the setting equals the tick: true for the first row, false for the
        // second.
        QCOMPARE(GuiSettings().hideAdvertisements(), tick);
        QTRY_COMPARE(XDriver::windowsOfProcess(QCoreApplication::applicationPid()), QList<WId>());

        fixture.window->advertisement(announcement("Two", "Second"));
        // The second announcement goes to the same pop-up. With the box ticked it stays hidden,
        // without the tick it shows again. No retry is needed, as visibility is settled inside the
        // advertisement call.
        QCOMPARE(popUp.view().isVisible(), !tick);
        QCOMPARE(popUp.doNotShowAgainChecked(), tick);
    }

    void eachAnnouncementWritesANewPicture()
    {
        MainWindowFixture fixture;
        QmlAdvertisementPopUpModel &popUp = *fixture.controller().advertisementPopUpModel();
        QSignalSpy titles(&popUp, &QmlAdvertisementPopUpModel::adsTitleChanged);
        QSignalSpy pictures(&popUp, &QmlAdvertisementPopUpModel::imageSourceChanged);
        fixture.window->advertisement(announcement("Same", "Same"));
        const QString first = popUp.imageSource().toLocalFile();
        // Qt reports the rights twice, for the owner and for the current user. Together they mean
        // mode 0600: nobody else may read or write the file.
        QCOMPARE(QFile::permissions(first),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        fixture.window->advertisement(announcement("Same", "Same", pictureBase64(Qt::red)));
        const QString second = popUp.imageSource().toLocalFile();
        QVERIFY(second != first);
        // The earlier picture goes when the next one is written, so announcements do not pile up
        // files.
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(second));
        QCOMPARE(pictures.count(), 2);
        // The title was "Same" both times and is signalled once, while the picture's new file name
        // is signalled each time.
        QCOMPARE(titles.count(), 1);
        // A picture text that does not decode leaves an empty file.
        m_expectedWarning = QRegularExpression(
            "QML BorderImage: Error decoding: file://.*Unsupported image format$");
        fixture.window->advertisement(announcement("Same", "Same", "!!"));
        QCOMPARE(TemporaryHome::readFile(popUp.imageSource().toLocalFile()), QByteArray());
        QVERIFY(!QFile::exists(second));
    }

    void onlyHttpsLinksLeaveAndNoPictureIsFetched()
    {
        // Nothing accepts connections on this port, so a fetch of the picture in the text would
        // stay visible as a pending connection.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        UrlRecorder handler;
        const QStringList schemes { "https", "http", "file", "javascript", "kelvoran-x" };
        // One recorder takes all five schemes, so a link that gets out lands in its list instead
        // of starting a desktop program.
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &handler, "open");

        const QStringList links { "http://203.0.113.9/plain", "file:///etc/hostname",
            "javascript:alert(1)", "kelvoran-x://made-up", "https://203.0.113.9/secure" };
        QString text = QStringLiteral("<img src=\"http://127.0.0.1:%1/p.png\" width=50 height=20>")
                           .arg(listener.serverPort());
        // The visible text of each link is its scheme, such as "http", and each stands on a line
        // of its own.
        for (const QString &link : links)
            text += QStringLiteral("<a href=\"%1\">%2</a><br>").arg(link, link.section(':', 0, 0));

        GuiSettings().setHideAdvertisements(false);
        MainWindowFixture fixture;
        QmlAdvertisementPopUpModel &popUp = *fixture.controller().advertisementPopUpModel();
        fixture.window->advertisement(announcement("Links", text));
        QTRY_VERIFY(popUp.view().isExposed());
        QVERIFY(!popUp.adsText().contains("img", Qt::CaseInsensitive));
        QQuickItem *textItem = item(popUp, "adsText");
        for (const QString &link : links) {
            const QPoint at = linkPosition(textItem, link);
            QVERIFY2(!at.isNull(), qPrintable(link));
            QVERIFY(XDriver::clickAt(at));
        }
        // The https link went last: once it arrived, every click was handled.
        QTRY_COMPARE(handler.opened, QList<QUrl> { QUrl("https://203.0.113.9/secure") });
        // The comparison above passes at the first moment the list fits; the wait catches a link
        // or a fetch that comes late.
        QTest::qWait(kelvoran::test::scaled(200));
        QCOMPARE(handler.opened.size(), 1);
        QVERIFY(!listener.hasPendingConnections());
        // The registration is global to the process, while the recorder lives in this function, so
        // the schemes are given back before it goes.
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

private:
    // Holds a capture from init to cleanup, so messages from building the fixture are checked too.
    QScopedPointer<LogCapture> m_log;
    // The one warning a test provokes on purpose.
    QRegularExpression m_expectedWarning { "^$" };
};

KELVORAN_TEST_MAIN(TestAdvertisementPopUp)
#include "tst_advertisementpopup.moc"
