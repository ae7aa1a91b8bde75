#include "MainWindowFixture.h"
#include "TestMain.h"
#include "TestTime.h"

#include "ScreenGrab.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"
#include "web/KelvoranAPIClient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>

using namespace kelvoran::test;

namespace {

// A colour no built-in picture of either theme has.
const QRgb logoColour = qRgb(255, 0, 255);

// What the account client would have stored: a PNG of that size and colour,
// or, for an invalid size, bytes that are no picture at all.
void storeLogo(const QSize &size, QRgb colour = logoColour)
{
    const QString path = whiteLabelLogoFile().absoluteFilePath();
    QFile::remove(path);
    if (size.isValid() && size.isEmpty())
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!size.isValid()) {
        file.write("\x89PNG\r\n\x1a\n but nothing of a picture follows");
        return;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    // Uncompressed: the file's length depends on the size alone.
    QVERIFY(image.save(&file, "PNG", 100));
}

int logoPixels(const QImage &grab)
{
    int count = 0;
    const QImage image = grab.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] & 0xffffff) == (logoColour & 0xffffff);
    }
    return count;
}

} // namespace

// The white-label logo in the shown main window, seen on the X server: a
// stored logo of a size the provider allows replaces the built-in one on
// every screen of both themes, anything else leaves the built-in one.
class TestWhiteLabelLogo : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }

    void cleanup() { storeLogo(QSize(0, 0)); }

    void storedLogo_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QSize>("size"); // empty: no file; invalid: a file that does not decode
        QTest::addColumn<bool>("shown");
        for (int theme : { 1, 2 }) {
            const QString name = theme == 1 ? QStringLiteral("classic") : QStringLiteral("modern");
            QTest::addRow("%s, largest allowed", qPrintable(name))
                << theme << QSize(2300, 600) << true;
            QTest::addRow("%s, too wide", qPrintable(name)) << theme << QSize(2301, 600) << false;
            QTest::addRow("%s, too high", qPrintable(name)) << theme << QSize(2300, 601) << false;
            QTest::addRow("%s, no picture", qPrintable(name)) << theme << QSize() << false;
            QTest::addRow("%s, no file", qPrintable(name)) << theme << QSize(0, 0) << false;
        }
    }

    void storedLogo()
    {
        QFETCH(int, theme);
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        GuiSettings().setShowTheme(theme);
        storeLogo(size);
        ShownMainWindow fixture;
        QVERIFY(fixture.shown);
        // An undecodable file would otherwise pass as an empty picture.
        QCOMPARE(fixture.controller().mainModel()->showCustomLogo(), shown);

        const QString themeName = theme == 1 ? QStringLiteral("classic") : QStringLiteral("modern");
        for (int screen = 1; screen <= 6; ++screen) {
            fixture.window->changeScreen(screen);
            QImage image;
            KELVORAN_GRAB_WINDOW(image, fixture.window->view().winId(), themeName,
                QStringLiteral("screen%1").arg(screen));
            const int pixels = logoPixels(image);
            QVERIFY2(shown ? pixels > 500 : pixels == 0,
                qPrintable(QStringLiteral("screen %1: %2 pixels of the logo's colour")
                               .arg(screen)
                               .arg(pixels)));
        }
    }

    // The account client tells of a new file: it is shown at once; a file
    // gone later takes nothing back.
    void refreshedLogoIsLoaded()
    {
        GuiSettings().setShowTheme(2);
        ShownMainWindow fixture;
        QVERIFY(fixture.shown);
        const WId view = fixture.window->view().winId();
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view, "modern", "before");
        QCOMPARE(logoPixels(image), 0);

        storeLogo(QSize(1200, 300));
        emit fixture.web.apiClient.logoImageRefreshed();
        QTRY_VERIFY(logoPixels(ScreenGrab::window(view)) > 500);

        storeLogo(QSize(0, 0));
        emit fixture.web.apiClient.logoImageRefreshed();
        QTest::qWait(kelvoran::test::scaled(200));
        QVERIFY(logoPixels(ScreenGrab::window(view)) > 500);
    }

    // A new logo as long as the one shown, written within the same second
    // (its time set back to the first one's): the new picture is shown.
    void refreshedLogoOfTheSameLength()
    {
        GuiSettings().setShowTheme(2);
        const QString path = whiteLabelLogoFile().absoluteFilePath();
        storeLogo(QSize(1200, 300), qRgb(0, 0, 255));
        const QDateTime written = QFileInfo(path).lastModified();
        ShownMainWindow fixture;
        QVERIFY(fixture.shown);
        QVERIFY(fixture.controller().mainModel()->showCustomLogo());
        const WId view = fixture.window->view().winId();
        QCOMPARE(logoPixels(ScreenGrab::window(view)), 0);

        const qint64 length = QFileInfo(path).size();
        storeLogo(QSize(1200, 300));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(QFileInfo(path).size(), length);
        emit fixture.web.apiClient.logoImageRefreshed();
        QTRY_VERIFY(logoPixels(ScreenGrab::window(view)) > 500);
    }
};

KELVORAN_TEST_MAIN(TestWhiteLabelLogo)
#include "tst_whitelabellogo.moc"
