/*
 * Tests the QML main model as the main window controller sets it up, together with helpers for
 * opening links, checking logo sizes, painting a custom image and refusing network loads. Tests of
 * the model build a MainWindowFixture and take the model from its controller, while the helper
 * tests call their subject directly. What they share is the stored GuiSettings, which init() puts
 * back to a known state before a test runs, so a test that needs other values writes them itself.
 * Slots ending in _data supply the rows that the slot of the same name fetches.
 */
#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestTime.h"

#include <QQuickWindow>

#include "gui/QmlImageCustom.h"
#include "gui/RefusingNetworkAccessManagerFactory.h"
#include "gui/isWhiteLabelLogoSizeValid.h"
#include "gui/openLink.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"
#include "web/ServiceHosts.h"

#include <QDesktopServices>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QTcpServer>

using namespace kelvoran::test;

namespace {

// Reads every property by the name the screen documents use, into typed
// properties (a wrong name or type is a warning), and calls the invokables.
const char *readerDocument
    = "import QtQuick 2.12\n"
      "QtObject {\n"
      "    property string version: qmlMainModel.version\n"
      "    property string versionToolTip: qmlMainModel.versionToolTip\n"
      "    property string connectScreenSrcUrl: qmlMainModel.connectScreenSrcUrl\n"
      "    property string serverListScreenSrcUrl: qmlMainModel.serverListScreenSrcUrl\n"
      "    property string loginScreenSrcUrl: qmlMainModel.loginScreenSrcUrl\n"
      "    property string statusScreenSrcUrl: qmlMainModel.statusScreenSrcUrl\n"
      "    property string loadingScreenSrcUrl: qmlMainModel.loadingScreenSrcUrl\n"
      "    property string firstPageloginScreenSrcUrl: qmlMainModel.firstPageloginScreenSrcUrl\n"
      "    property int showScreen: qmlMainModel.showScreen\n"
      "    property QtObject loadingModel: qmlMainModel.loadingModel\n"
      "    property QtObject statusModel: qmlMainModel.statusModel\n"
      "    property QtObject loginModel: qmlMainModel.loginModel\n"
      "    property QtObject firstPageLoginMode: qmlMainModel.firstPageLoginMode\n"
      "    property QtObject connectModel: qmlMainModel.connectModel\n"
      "    property QtObject serverListModel: qmlMainModel.serverListModel\n"
      "    property string advertisementText: qmlMainModel.advertisementText\n"
      "    property bool advertisementVisible: qmlMainModel.advertisementVisible\n"
      "    property string nextDueDateWarningText: qmlMainModel.nextDueDateWarningText\n"
      "    property bool nextDueDateWarningVisible: qmlMainModel.nextDueDateWarningVisible\n"
      "    property string updateText: qmlMainModel.updateText\n"
      "    property bool updateAvailable: qmlMainModel.updateAvailable\n"
      "    property string newAccountLink: qmlMainModel.newAccountLink\n"
      "    property bool showCustomLogo: qmlMainModel.showCustomLogo\n"
      "    property var customLogo: qmlMainModel.customLogo\n"
      "    property string kelvoranGreenColor: qmlMainModel.kelvoranGreenColor\n"
      "    property bool isAccessibility: qmlMainModel.isAccessibility\n"
      "    property bool customLogoDefined: qmlMainModel.customLogo !== undefined\n"
      "    Component.onCompleted: {\n"
      "        qmlMainModel.hideAdvertisement()\n"
      "        qmlMainModel.setServerAsFavorite(\"USA-Dallas\")\n"
      "        qmlMainModel.setServerAsFavorite(\"DEU-Berlin\")\n"
      "        qmlMainModel.unsetServerAsFavorite(\"DEU-Berlin\")\n"
      "        qmlMainModel.openLink(\"http://203.0.113.4/plain\")\n"
      "        qmlMainModel.openLink(\"https://203.0.113.4/secure\")\n"
      "    }\n"
      "}\n";

// Stands in for the desktop's URL handler.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of the calls, so a test can compare both which links got through and how
    // many.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the name passed to setUrlHandler, so it has to stay a
    // slot called "open" that takes one QUrl.
    void open(const QUrl &url) { opened << url; }
};

QByteArray settingsFile()
{
    // Reads the raw bytes of the settings file, so a test sees what reached the disk and not what
    // a settings object holds in memory.
    return TemporaryHome::readFile(GuiSettings().fileName());
}

// Turned into strings so that a failed comparison with an empty list prints the QML messages
// themselves.
QStringList warningsOf(const QList<QQmlError> &errors)
{
    QStringList result;
    for (const QQmlError &error : errors)
        result << error.toString();
    return result;
}

// Builds the expected address from the theme and the screen name: true with "LoginScreen" gives
// qrc:qml/modern/ModernLoginScreen.qml. The theme name appears twice, as the folder and as the
// prefix of the file.
QString themeDocument(bool modern, const QString &name)
{
    return modern ? QStringLiteral("qrc:qml/modern/Modern%1.qml").arg(name)
                  : QStringLiteral("qrc:qml/classic/Classic%1.qml").arg(name);
}

} // namespace

class TestQmlMainModel : public QObject {
    Q_OBJECT

private slots:
    // Some windows are shown; offscreen there is no OpenGL.
    void initTestCase() { QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software); }

    // Qt Test calls this before each test function and again before each data row. The baseline is
    // the modern theme (2), accessibility off and advertisements hidden, so a row cannot inherit
    // what an earlier one stored.
    void init()
    {
        GuiSettings settings;
        settings.setShowTheme(2);
        settings.setAccessibilityEnabled(false);
        settings.setHideAdvertisements(true);
    }

    void qmlReadsEveryPropertyAndCallsTheInvokables()
    {
        // Has to come before setAdvertisementVisible(true) below: with the hide setting from
        // init() still on, the advertisement would stay invisible and the later check that QML hid
        // it would prove nothing.
        GuiSettings().setHideAdvertisements(false);
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        // A 20 x 10 logo is well inside the size limits. It is set before the reader exists, so
        // that showCustomLogo is true and customLogo is defined when the bindings are first
        // evaluated.
        fixture.controller().setWhiteLabelLogo(QPixmap(QSize(20, 10)));
        model.setAdvertisementVisible(true);
        QVERIFY(model.advertisementVisible());

        UrlRecorder handler;
        // Both schemes are caught, although only the https link is expected to arrive. If the http
        // link were let through, it would be recorded here and fail the comparison of
        // handler.opened.
        QDesktopServices::setUrlHandler("https", &handler, "open");
        QDesktopServices::setUrlHandler("http", &handler, "open");
        LogCapture log;
        QQmlEngine engine;
        QStringList warnings;
        // Connected before the component is created, because binding errors are reported while
        // create() runs.
        connect(&engine, &QQmlEngine::warnings, this,
            [&](const QList<QQmlError> &errors) { warnings << warningsOf(errors); });
        // The document refers to qmlMainModel by this name, so the property must be in the root
        // context before create() evaluates the bindings.
        engine.rootContext()->setContextProperty(QStringLiteral("qmlMainModel"), &model);
        QQmlComponent component(&engine);
        component.setData(readerDocument, QUrl(QStringLiteral("qrc:/reader.qml")));
        // The caller owns what create() returns. Declared after the engine and the component, the
        // reader is destroyed before both of them.
        QScopedPointer<QObject> reader(component.create());
        QVERIFY2(reader, qPrintable(component.errorString()));
        // A misspelt property or a value that does not fit its declared type does not make
        // create() fail; it only produces a warning. These two checks are therefore what turns
        // such a mistake into a test failure.
        QCOMPARE(warnings, QStringList());
        QCOMPARE(log.lines(QtWarningMsg), QStringList());

        const QmlMainWindowController &controller = fixture.controller();
        QCOMPARE(reader->property("version").toString(), model.version());
        QCOMPARE(reader->property("connectScreenSrcUrl").toString(), model.connectScreenSrcUrl());
        // The modern document is expected because init() stored theme 2 and no accessibility.
        QCOMPARE(reader->property("firstPageloginScreenSrcUrl").toString(),
            themeDocument(true, "FirstPageLoginScreen"));
        QCOMPARE(reader->property("showScreen").toInt(), 1);
        // The models are compared by pointer: QML must get the very objects the controller holds,
        // not merely objects of the right type.
        QCOMPARE(reader->property("loadingModel").value<QObject *>(), controller.loadingModel());
        QCOMPARE(reader->property("statusModel").value<QObject *>(), controller.statusModel());
        QCOMPARE(reader->property("loginModel").value<QObject *>(), controller.loginModel());
        QCOMPARE(reader->property("firstPageLoginMode").value<QObject *>(),
            controller.firstPageLoginModel());
        QCOMPARE(reader->property("connectModel").value<QObject *>(), controller.connectModel());
        QCOMPARE(
            reader->property("serverListModel").value<QObject *>(), controller.serverListModel());
        QCOMPARE(reader->property("advertisementText").toString(), QStringLiteral("No news"));
        QCOMPARE(reader->property("updateText").toString(), model.updateText());
        QCOMPARE(reader->property("showCustomLogo").toBool(), true);
        QVERIFY(reader->property("customLogoDefined").toBool());
        QCOMPARE(reader->property("kelvoranGreenColor").toString(), QStringLiteral("#A1F016"));
        QCOMPARE(reader->property("isAccessibility").toBool(), false);

        // hideAdvertisement() ran from QML, and the favourites are on disk.
        QVERIFY(!model.advertisementVisible());
        // The reader's property is a binding that was true when first evaluated. Seeing false here
        // shows that the model's change signal reached QML, which reading the model alone would
        // not show.
        QVERIFY(!reader->property("advertisementVisible").toBool());
        const QByteArray file = settingsFile();
        // The file holds single backslashes between the parts of the key; they are doubled here
        // only for the C++ literal. Berlin was set and then unset, and must leave no entry at all,
        // not even one with the value false.
        QVERIFY2(file.contains("public\\USA-Dallas\\favorite=true"), file.constData());
        QVERIFY2(!file.contains("DEU-Berlin"), file.constData());
        QCOMPARE(handler.opened, QList<QUrl> { QUrl("https://203.0.113.4/secure") });
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    // The scheme alone does not decide: https needs a host, and of the local files only the
    // offline warning document is accepted. The row with x.html comes from the same docFileUrl()
    // call, so being built that way is not enough either.
    void linksOpenOnlyWhenSafe_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://203.0.113.4/page?a=1" << true;
        QTest::newRow("offline document")
            << GuiSettings::docFileUrl(QStringLiteral("offline_warning.html")) << true;
        QTest::newRow("https without host") << "https:///etc/passwd" << false;
        QTest::newRow("http") << "http://203.0.113.4/" << false;
        QTest::newRow("other local file") << "file:///etc/passwd" << false;
        QTest::newRow("other document")
            << GuiSettings::docFileUrl(QStringLiteral("x.html")) << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("made-up") << "kelvoran-x://open" << false;
    }
    void linksOpenOnlyWhenSafe()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        UrlRecorder handler;
        // The refused schemes get a handler too. A link that is wrongly opened then ends up in the
        // recorder and is counted, and the desktop of the machine running the test is left alone.
        const QStringList schemes { "https", "http", "file", "javascript", "kelvoran-x" };
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &handler, "open");
        LogCapture log;
        QCOMPARE(openLink(QUrl(link)), opened);
        QCOMPARE(handler.opened.size(), opened ? 1 : 0);
        // A refusal must leave exactly one debug line, while an opened link leaves none.
        QCOMPARE(log.lines(QtDebugMsg).size(), opened ? 0 : 1);
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // Modern is expected only for theme 2 with accessibility off. An unknown number such as 5
    // falls back to classic, and accessibility selects classic even when the stored theme is
    // modern.
    void themeDocuments_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("modern");
        QTest::newRow("modern") << 2 << false << true;
        QTest::newRow("classic") << 1 << false << false;
        QTest::newRow("unknown theme") << 5 << false << false;
        QTest::newRow("modern with accessibility") << 2 << true << false;
    }
    void themeDocuments()
    {
        QFETCH(int, theme);
        QFETCH(bool, accessibility);
        QFETCH(bool, modern);
        GuiSettings settings;
        // Stored before the fixture is built, so the model is created with the row's settings
        // already in place.
        settings.setShowTheme(theme);
        settings.setAccessibilityEnabled(accessibility);
        MainWindowFixture fixture;
        const QmlMainModel &model = *fixture.controller().mainModel();
        QCOMPARE(model.connectScreenSrcUrl(), themeDocument(modern, "ConnectScreen"));
        QCOMPARE(model.serverListScreenSrcUrl(), themeDocument(modern, "ServerList"));
        QCOMPARE(model.loadingScreenSrcUrl(), themeDocument(modern, "LoadingScreen"));
        QCOMPARE(model.loginScreenSrcUrl(), themeDocument(modern, "LoginScreen"));
        QCOMPARE(model.statusScreenSrcUrl(), themeDocument(modern, "StatusScreen"));
        QCOMPARE(model.firstPageloginScreenSrcUrl(), themeDocument(modern, "FirstPageLoginScreen"));
        // Read at every access, never announced.
        QCOMPARE(model.isAccessibility(), accessibility);
        settings.setAccessibilityEnabled(!accessibility);
        QCOMPARE(model.isAccessibility(), !accessibility);
    }

    // The short version ends before the first "-" or "+", so v4.10.2-build.31.7+g1a2b3c4 is shown
    // as v4.10.2. The tool tip carries the full text only when something was cut off; for the
    // plain v4.10.0 it is empty.
    void versionTexts_data()
    {
        QTest::addColumn<QString>("buildText");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("release") << "v4.10.0"
                                 << "v4.10.0"
                                 << "";
        QTest::newRow("pre-release and build") << "v4.10.2-build.31.7+g1a2b3c4"
                                               << "v4.10.2"
                                               << "v4.10.2-build.31.7+g1a2b3c4";
        QTest::newRow("pre-release") << "v1.0.0-rc.1"
                                     << "v1.0.0"
                                     << "v1.0.0-rc.1";
        QTest::newRow("build only") << "v1.0.0+g0000000"
                                    << "v1.0.0"
                                    << "v1.0.0+g0000000";
    }
    void versionTexts()
    {
        QFETCH(QString, buildText);
        QFETCH(QString, version);
        QFETCH(QString, toolTip);
        MainWindowFixture fixture(buildText);
        QCOMPARE(fixture.controller().mainModel()->version(), version);
        QCOMPARE(fixture.controller().mainModel()->versionToolTip(), toolTip);
    }

    // Checks the texts a new model starts with, before any setter is called. They are compared
    // character by character, so line breaks and double spaces in the markup count as well.
    void templates()
    {
        MainWindowFixture fixture;
        const QmlMainModel &model = *fixture.controller().mainModel();
        QCOMPARE(model.updateText(),
            QStringLiteral("<html><head/><body>\n<center>\nUpdate available Now.\n"
                           "<a href=\"DOWNLOAD_URL\" style=\"color:white;\" >Get It Now!</a>\n"
                           "</center>\n</body></html>"));
        QCOMPARE(model.nextDueDateWarningText(),
            QStringLiteral("<html><head/><body>\n<center>\nYour invoice will be due shortly!<br>\n"
                           "<a href=\"%1\" style=\"color:white;\" >Pay now</a>  to prevent any "
                           "interruption!\n</center>\n</body></html>")
                .arg(invoicesAddress()));
        QCOMPARE(model.newAccountLink(),
            QStringLiteral("Sign Up for an Account <html><a href=\"%1\" style=\" border-bottom: "
                           "2px solid black; color:white;\">here!</a></html>")
                .arg(homeAddress()));
        QCOMPARE(model.advertisementText(), QStringLiteral("No news"));
        QCOMPARE(model.kelvoranGreenColor(), QStringLiteral("#A1F016"));
        QVERIFY(!model.updateAvailable());
        QVERIFY(!model.showCustomLogo());
    }

    void settersEmitAlsoWhenUnchanged()
    {
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        // Pairs each signal with the call that must emit it. The lambdas hold the model by
        // reference, so the list may not outlive the fixture.
        const QList<QPair<const char *, std::function<void()>>> setters {
            { SIGNAL(updateTextUpdated()), [&] { model.setUpdateText("t"); } },
            { SIGNAL(updateAvailableUpdated()), [&] { model.setUpdateAvailable(true); } },
            { SIGNAL(advertisementTextUpdated()), [&] { model.setAdvertisementText("t"); } },
            { SIGNAL(advertisementVisibleUpdated()), [&] { model.setAdvertisementVisible(true); } },
            { SIGNAL(nextDueDateWarningTextUpdated()),
                [&] { model.setNextDueDateWarningText("t"); } },
            { SIGNAL(nextDueDateWarningVisibleUpdated()),
                [&] { model.setNextDueDateWarningVisible(true); } },
            { SIGNAL(newAccountLinkUpdated()), [&] { model.setNewAccountLink("t"); } },
            { SIGNAL(showScreenChanged()), [&] { model.setShowScreen(2); } },
            { SIGNAL(connectScreenChanged()), [&] { model.setConnectScreenSrcUrl("u"); } },
            { SIGNAL(serverListScreenChanged()), [&] { model.setServerListScreenSrcUrl("u"); } },
            { SIGNAL(loginScreenChanged()), [&] { model.setLoginScreenSrcUrl("u"); } },
            { SIGNAL(loadingScreenChanged()), [&] { model.setLoadingScreenSrcUrl("u"); } },
            { SIGNAL(statusScreenChanged()), [&] { model.setStatusScreenSrcUrl("u"); } },
            { SIGNAL(firstPageloginScreenSrcUrlChanged()),
                [&] { model.setFirstPageloginScreenSrcUrl("u"); } },
            { SIGNAL(showCustomLogoChanged()), [&] { model.setCustomLogo(QPixmap(2, 2)); } },
        };
        for (const auto &setter : setters) {
            // A new spy for each setter starts counting at zero. The second call passes the same
            // value again and must still emit, which gives 2. This holds even for
            // setAdvertisementVisible(true), where the hide setting from init() keeps the visible
            // state false both times.
            QSignalSpy spy(&model, setter.first);
            setter.second();
            setter.second();
            // The message carries the signal's signature; a bare count would not tell which entry
            // of the list failed.
            QVERIFY2(spy.count() == 2, setter.first);
        }
    }

    void advertisementVisibleFollowsTheHideSetting()
    {
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        // With the setting from init() on, asking for the advertisement is not enough to make it
        // visible.
        model.setAdvertisementVisible(true);
        QVERIFY(!model.advertisementVisible());

        GuiSettings().setHideAdvertisements(false);
        model.setAdvertisementVisible(true);
        QVERIFY(model.advertisementVisible());
        // Hiding by hand lasts only until the next request to show: it does not block the
        // setVisible call that follows, as the stored setting would.
        model.hideAdvertisement();
        QVERIFY(!model.advertisementVisible());
        model.setAdvertisementVisible(true);
        QVERIFY(model.advertisementVisible());
    }

    // Removal has to be repeated until no picture tag is left. In "nested", taking out the inner
    // <img> joins <im and g into a new <img src=...>, which must go as well; "nested twice" needs
    // three rounds. A tag without its closing bracket takes the rest of the text with it, and
    // escaped markup is kept because it is displayed as plain text.
    void newsTextLosesItsPictures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "News <b>today</b>"
                               << "News <b>today</b>";
        QTest::newRow("picture") << "a<img src=\"http://192.0.2.1/x.png\">b"
                                 << "ab";
        QTest::newRow("upper case, spaced") << "a< IMG\nsrc='http://192.0.2.1/x.png' width=1 />b"
                                            << "ab";
        QTest::newRow("unterminated") << "a<img src=http://192.0.2.1/x.png"
                                      << "a";
        // What is left once a tag is gone is no tag either.
        QTest::newRow("nested") << "a<im<img>g src=\"file:///etc/hostname\">b"
                                << "ab";
        QTest::newRow("nested twice") << "a<i<im<img>g>mg src=\"http://192.0.2.1/x.png\">b"
                                      << "ab";
        QTest::newRow("escaped stays text") << "a&lt;img src=x&gt;b"
                                            << "a&lt;img src=x&gt;b";
    }
    void newsTextLosesItsPictures()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        MainWindowFixture fixture;
        QmlMainModel &model = *fixture.controller().mainModel();
        model.setAdvertisementText(text);
        QCOMPARE(model.advertisementText(), shown);
    }

    // Both limits are inclusive: 2300 x 600 passes. Each oversized row exceeds one limit by a
    // single pixel and has 1 for the other side, so width and height are tested apart. The
    // expected lines are exact: the accepted one gives the height first, the warnings give the
    // width first.
    void whiteLabelLogoSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line");
        QTest::newRow("largest") << QSize(2300, 600) << true
                                 << "KelvoranAPIClient pixmap size:  600 * 2300  pixels";
        QTest::newRow("too wide")
            << QSize(2301, 1) << false
            << "KelvoranAPIClient Warning: pixmap is unusually big:  2301 * 1  pixels   while "
               "the maximum size is  2300 * 600";
        QTest::newRow("too high")
            << QSize(1, 601) << false
            << "KelvoranAPIClient Warning: pixmap is unusually big:  1 * 601  pixels   while "
               "the maximum size is  2300 * 600";
        // A file that did not decode would replace the built-in logo by nothing.
        QTest::newRow("null") << QSize() << false << "KelvoranAPIClient Warning: pixmap is empty";
    }
    void whiteLabelLogoSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        // A default QSize is -1 x -1 and so not valid, which selects the null pixmap for the last
        // row.
        const QPixmap pixmap = size.isValid() ? QPixmap(size) : QPixmap();
        LogCapture log;
        QCOMPARE(isWhiteLabelLogoSizeValid(pixmap), valid);
        // Exactly one line is expected for each row, and at debug level even where its text says
        // Warning.
        QCOMPARE(log.lines(QtDebugMsg), QStringList { line });
    }

    // A 100 x 100 picture in a 217 x 55 item could grow by 2.17 in width but must shrink to 0.55
    // in height. The smaller factor wins, which keeps the proportions and gives a square of 55 x
    // 55.
    void customImagePaintsScaledAndCentred()
    {
        QmlImageCustom item;
        item.setSize(QSizeF(217, 55));
        QPixmap red(100, 100);
        red.fill(Qt::red);
        item.setImage(red);
        QCOMPARE(item.image().size(), QSize(100, 100));
        const QImage drawn = paint(item);
        // Grows into the bounding box of all pixels that are not fully transparent. A null QRect
        // adds nothing to a union, so the first painted pixel defines the starting box.
        QRect painted;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(drawn.pixel(x, y)) != 0)
                    painted |= QRect(x, y, 1, 1);
        // (217 - 55) / 2 = 81 on either side.
        QCOMPARE(painted, QRect(81, 0, 55, 55));
        // The box alone would also fit a mere outline, so the middle pixel, (108, 27), must be
        // opaque red.
        QCOMPARE(drawn.pixel(painted.center()), QColor(Qt::red).rgba());

        // Going back to a null pixmap must leave nothing of the earlier picture in the next paint.
        item.setImage(QPixmap());
        QVERIFY(isTransparent(paint(item)));
    }

    // The control row shows that the listener does notice a fetch. Without it, the absence of a
    // connection in the first row could just as well mean that the test cannot see one.
    void networkLoadsAreRefused_data()
    {
        QTest::addColumn<bool>("refusing");
        QTest::newRow("refused") << true;
        QTest::newRow("control: an engine without the factory fetches") << false;
    }
    void networkLoadsAreRefused()
    {
        QFETCH(bool, refusing);
        QTcpServer listener;
        // No port is given, so the system picks a free one; the document below gets it from
        // serverPort().
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        // The engine does not take ownership of the factory. Declared first, the factory is
        // destroyed after the engine that may still use it.
        RefusingNetworkAccessManagerFactory factory;
        QQmlEngine engine;
        // The factory has to be in place before the engine loads anything, hence before the
        // component is created.
        if (refusing)
            engine.setNetworkAccessManagerFactory(&factory);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick 2.12\nImage { source: "
                                         "\"http://127.0.0.1:%1/p.png\" }")
                              .arg(listener.serverPort())
                              .toUtf8(),
            QUrl(QStringLiteral("qrc:/image.qml")));
        QScopedPointer<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        if (!refusing) {
            // An incoming connection is proof enough; the listener never answers, so the image
            // itself is not examined in this row.
            QTRY_VERIFY(listener.hasPendingConnections());
            return;
        }
        // Image.Error
        QTRY_COMPARE(image->property("status").toInt(), 3);
        // The error status could be reached while a connection is still on its way, so the event
        // loop runs a little longer before the listener is checked.
        QTest::qWait(kelvoran::test::scaled(300));
        QVERIFY(!listener.hasPendingConnections());
    }

private:
    static QString invoicesAddress();
    static QString homeAddress();

    // Calls the item's paint() directly, so no window is needed. The image has the same 217 x 55
    // size as the item in the test and starts out transparent, so every pixel with some alpha was
    // put there by the item.
    static QImage paint(QmlImageCustom &item)
    {
        QImage image(217, 55, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        return image;
    }
    static bool isTransparent(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return false;
        return true;
    }
};

// On the support host of the build (a demo build has the lab's).
QString TestQmlMainModel::invoicesAddress()
{
    return "https://" + ServiceHosts::host(WebService::Support) + "/clientarea.php?action=invoices";
}

QString TestQmlMainModel::homeAddress()
{
    // The slash at the end is part of the address in the sign-up text, so the comparison in
    // templates() depends on it.
    return "https://" + ServiceHosts::host(WebService::Support) + "/";
}

// The .moc include after this line is needed because classes with Q_OBJECT are defined in this
// .cpp file and not in a header.
KELVORAN_TEST_MAIN(TestQmlMainModel)
#include "tst_qmlmainmodel.moc"
