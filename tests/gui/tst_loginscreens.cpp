/*
 * Loads the login screens in both themes over a main window fixture and follows them from the
 * backend's request to the reply. A request enters through the window, keys and clicks drive the
 * screen, and the calls recorded by the backend are reduced to short strings for comparison. Input
 * comes in two ways: QTest hands events directly to the Qt window, while the tests that go through
 * X first focus the window and then wait for results, since those events arrive later. Each view
 * must end without QML warnings.
 */
#include "MainWindowFixture.h"
#include "ScreenDocumentView.h"
#include "ScreenGrab.h"
#include "SettledScene.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "messaging/PasswordRequestMessage.h"
#include "qml/QmlGuiLoginModelHelper.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainModel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlProperty>
#include <QTemporaryDir>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

// Stands in for the desktop's URL handler.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in order of arrival, so a test can check the order as well as what was left out.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by method name, so this has to be a slot taking one QUrl.
    void open(const QUrl &url) { opened << url; }
};

// For example, "modern" with firstPage true gives qrc:qml/modern/ModernFirstPageLoginScreen.qml.
// Any theme other than "modern" is taken as classic.
QString document(const QString &theme, bool firstPage)
{
    const QString name = firstPage ? "FirstPageLoginScreen" : "LoginScreen";
    return theme == "modern" ? "qrc:qml/modern/Modern" + name + ".qml"
                             : "qrc:qml/classic/Classic" + name + ".qml";
}

// A password request as the backend sends it: type 0 for the first page.
void request(MainWindowFixture &fixture, bool firstPage, int authRetry, bool remembered)
{
    // The name sent is always alice. Whether a screen shows it depends on remembered, and an
    // authRetry other than 0 brings up the banner.
    fixture.window->vpnPasswordRequest(PasswordRequestMessage(
        noParameters(), authRetry, QStringLiteral("alice"), remembered, firstPage ? 0 : 1));
}

// Turns the recorded calls into comparable strings, in order. A passwordReply becomes
// name/password/save or no save, as in "bob/pw/no save"; other calls are listed by their text.
// Comparing the whole list therefore also catches a call that is repeated or not expected.
QStringList replies(const RecordingBackend &backend)
{
    QStringList list;
    for (const RecordedCall &call : backend.calls) {
        if (call.text != "passwordReply") {
            list << call.text;
            continue;
        }
        list << QStringLiteral("%1/%2/%3")
                    .arg(call.json.value("username").toString(),
                        call.json.value("password").toString(),
                        call.json.value("save-password").toBool() ? "save" : "no save");
    }
    return list;
}

// The keys go to whichever item has the focus, so the caller sets that first. toLatin1() limits
// the text to Latin-1 characters.
void typeInto(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A null item counts as not visible, so the result of a lookup can be passed in directly.
bool visibleOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

// A point of the text item where a link (the given one, or any) is, in
// global coordinates.
QPoint linkPosition(QQuickItem *text, const QString &link = QString())
{
    // Probes every second pixel, row by row from the top left, and returns the first hit. If there
    // is no hit the result is a null point, which callers also use to wait until the text has been
    // laid out.
    for (int y = 1; y < int(text->height()); y += 2)
        for (int x = 1; x < int(text->width()); x += 2) {
            QString found;
            // linkAt() is called by name because the class of the Text item has no public C++
            // header. It returns an empty string where there is no link.
            QMetaObject::invokeMethod(
                text, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (!found.isEmpty() && (link.isEmpty() || found == link))
                return text->mapToGlobal(QPointF(x, y)).toPoint();
        }
    return QPoint();
}

} // namespace

// Each test creates its fixture before its view. The view is then destroyed first, while the main
// model it was given still exists.
class TestLoginScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to happen before the first QQuickWindow is created, because the choice of backend
        // has no effect after that. The software backend draws without a GPU.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
    }

    // Runs before every test row. The setting outlives the GuiSettings object that writes it, so
    // without this the accessibility test would affect the tests after it.
    void init()
    {
        GuiSettings settings;
        settings.setAccessibilityEnabled(false);
    }

    // Crosses both themes with both kinds of page, which makes four rows; requestTypeAndLogin uses
    // them too.
    void loadsWithEveryName_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("firstPage");
        for (const char *theme : { "modern", "classic" })
            for (const bool firstPage : { false, true })
                QTest::addRow("%s %s", theme, firstPage ? "first page" : "login")
                    << QString(theme) << firstPage;
    }
    void loadsWithEveryName()
    {
        QFETCH(QString, theme);
        QFETCH(bool, firstPage);
        MainWindowFixture fixture;
        ScreenDocumentView view(
            fixture.controller().mainModel().data(), document(theme, firstPage));
        QVERIFY(view.show());
        QStringList names { "loginWidget", "authFailed", "username", "password", "forgotPassLink",
            "login", "signUpLabel" };
        names << (firstPage ? "Cancel" : "abort");
        if (!firstPage)
            names << "rememberCredentials"
                  << "rememberCredentialsText";
        if (theme == "classic")
            names << "usernameLabel"
                  << "passwordLabel";
        // A name also counts as found if the root itself bears it.
        for (const QString &name : names)
            QVERIFY2(view.item(name) || view.root()->objectName() == name, qPrintable(name));
        // The first page must really lack the checkbox; one that was merely hidden would fail
        // here.
        QCOMPARE(view.item("rememberCredentials") != nullptr, !firstPage);
        if (firstPage) {
            QVERIFY(view.item("buttonDismiss"));
            QVERIFY(view.item("buttonCancel"));
        }
        QCOMPARE(view.warnings(), QStringList());
    }

    // A request shows or clears the banner and fills the fields; what is
    // typed reaches the model key by key; Login sends it as typed.
    void requestTypeAndLogin_data() { loadsWithEveryName_data(); }
    void requestTypeAndLogin()
    {
        QFETCH(QString, theme);
        QFETCH(bool, firstPage);
        MainWindowFixture fixture;
        ScreenDocumentView view(
            fixture.controller().mainModel().data(), document(theme, firstPage));
        QVERIFY(view.show());
        QQuickItem *banner = view.item("authFailed");
        QVERIFY(!visibleOnScreen(banner));

        // The first request asks for everything to show: retry 2 for the banner, and a remembered
        // password, for which the name is filled in but the password stays empty.
        request(fixture, firstPage, 2, true);
        QVERIFY(visibleOnScreen(banner));
        QCOMPARE(view.item("username")->property("text").toString(), QStringLiteral("alice"));
        QCOMPARE(view.item("password")->property("text").toString(), QString());
        if (!firstPage)
            QVERIFY(view.item("rememberCredentials")->property("checked").toBool());
        // An empty field then means the saved password, and says so.
        if (theme == "modern" && !firstPage)
            QCOMPARE(view.item("password")->property("placeholderText").toString(),
                QStringLiteral("Password (empty: the saved one)"));

        // The second request goes to the same screen with the opposite values, so it has to undo
        // what the first one showed.
        request(fixture, firstPage, 0, false);
        QVERIFY(!visibleOnScreen(banner));
        QCOMPARE(view.item("username")->property("text").toString(), QString());
        if (!firstPage)
            QVERIFY(!view.item("rememberCredentials")->property("checked").toBool());
        if (theme == "modern")
            QCOMPARE(view.item("password")->property("placeholderText").toString(),
                QStringLiteral("Password"));

        QQuickItem *username = view.item("username");
        username->forceActiveFocus();
        typeInto(&view.view, " bob");
        QTest::keyClick(&view.view, Qt::Key_Tab);
        QVERIFY(view.item("password")->hasActiveFocus());
        typeInto(&view.view, "pw 1");
        // The last request cleared the checkbox, so this click ticks it. The click lands 10 pixels
        // from the left edge, at half height. The first page has no checkbox.
        if (!firstPage) {
            QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier,
                view.item("rememberCredentials")
                    ->mapToScene(QPointF(10, view.item("rememberCredentials")->height() / 2))
                    .toPoint());
            // Return is meant for the password field, so the focus goes back there after the
            // click.
            view.item("password")->forceActiveFocus();
        }
        // The model reads the name trimmed, the field keeps what was typed.
        QCOMPARE(username->property("text").toString(), QStringLiteral(" bob"));
        QTest::keyClick(&view.view, Qt::Key_Return);
        // Both pages reply with save, for different reasons: on the login screen the box has just
        // been ticked, while the first page saves anyway. The leading blank of the name must still
        // be there.
        QCOMPARE(replies(fixture.backend), QStringList { " bob/pw 1/save" });
        // The spelling has to match the main model's property. With an unknown name, property()
        // gives an invalid variant, which the chain below would turn into a null object.
        const QString model = firstPage ? "firstPageLoginMode" : "loginModel";
        QVERIFY(fixture.controller()
                    .mainModel()
                    ->property(qPrintable(model))
                    .value<QObject *>()
                    ->property("showIndicator")
                    .toBool());
        QCOMPARE(view.warnings(), QStringList());
    }

    // The second button: Abort stops at once; the first page's Cancel asks,
    // and only "Ok" sends; the classic button's keys cancel at once.
    void secondButton_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("firstPage");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("modern login, click")
            << "modern" << false << "click" << QStringList { "stopVpn" };
        QTest::newRow("classic login, click")
            << "classic" << false << "click" << QStringList { "stopVpn" };
        QTest::newRow("classic login, space")
            << "classic" << false << "space" << QStringList { "stopVpn" };
        for (const char *theme : { "modern", "classic" }) {
            QTest::addRow("%s first page, ok", theme)
                << theme << true << "ok" << QStringList { "dismissFrontpageLogin" };
            // Choosing Cancel in the confirmation must leave the backend without any call.
            QTest::addRow("%s first page, cancel", theme)
                << theme << true << "cancel" << QStringList();
        }
        QTest::newRow("classic first page, return")
            << "classic" << true << "return" << QStringList { "dismissFrontpageLogin" };
        QTest::newRow("classic first page, space")
            << "classic" << true << "space" << QStringList { "dismissFrontpageLogin" };
    }
    // Finds the button from its caption, triggers it by mouse or key and, for a click on the first
    // page, answers the confirmation that follows. The row's list holds everything the backend may
    // have received by the end.
    void secondButton()
    {
        QFETCH(QString, theme);
        QFETCH(bool, firstPage);
        QFETCH(QString, how);
        QFETCH(QStringList, sent);
        MainWindowFixture fixture;
        ScreenDocumentView view(
            fixture.controller().mainModel().data(), document(theme, firstPage));
        QVERIFY(view.show());
        QQuickItem *caption = view.item(firstPage ? "Cancel" : "abort");
        // The object name sits on the caption, not on the button. The button is the caption's
        // parent, or its grandparent in the classic theme.
        QQuickItem *button = caption->parentItem();
        if (theme == "classic")
            button = button->parentItem();
        const QPoint centre
            = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        if (how == "return" || how == "space") {
            button->forceActiveFocus();
            QTest::keyClick(&view.view, how == "return" ? Qt::Key_Return : Qt::Key_Space);
        } else {
            QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier, centre);
        }
        if (firstPage && how != "return" && how != "space") {
            QQuickItem *ok = view.item("buttonDismiss");
            // Waits until the button can take a click, not just until it shows. The check after it
            // proves that opening the confirmation has sent nothing yet.
            QTRY_VERIFY(visibleOnScreen(ok) && ok->isEnabled());
            QCOMPARE(replies(fixture.backend), QStringList());
            QQuickItem *chosen = view.item(how == "ok" ? "buttonDismiss" : "buttonCancel");
            QTest::mouseClick(&view.view, Qt::LeftButton, Qt::NoModifier,
                chosen->mapToScene(QPointF(chosen->width() / 2, chosen->height() / 2)).toPoint());
            // Either answer has to close the confirmation.
            QTRY_VERIFY(!visibleOnScreen(ok));
        }
        QCOMPARE(replies(fixture.backend), sent);
        QCOMPARE(view.warnings(), QStringList());
    }

    // These two theme rows also serve the three tests below that go through X and take only a
    // theme.
    void busyAreaFollowsTheIndicator_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("modern") << "modern";
        QTest::newRow("classic") << "classic";
    }
    void busyAreaFollowsTheIndicator()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme, true));
        QVERIFY(view.show());
        QQuickItem *text = view.item("gettingConfiguration");
        QCOMPARE(text->property("text").toString(), QStringLiteral("Getting Configuration"));
        QVERIFY(!visibleOnScreen(text));
        // The model is switched directly, without a login. The visibility is checked without
        // waiting, because the bindings update within the call.
        fixture.controller().firstPageLoginModel()->setShowIndicator(true);
        QVERIFY(visibleOnScreen(text));
        fixture.controller().firstPageLoginModel()->setShowIndicator(false);
        QVERIFY(!visibleOnScreen(text));
        QCOMPARE(view.warnings(), QStringList());
    }

    // The classic screens' names for the screen reader, their Tab order, and
    // the focus the user-name input takes with accessibility on.
    void classicAccessibility_data()
    {
        QTest::addColumn<bool>("firstPage");
        QTest::newRow("login") << false;
        QTest::newRow("first page") << true;
    }
    void classicAccessibility()
    {
        QFETCH(bool, firstPage);
        // Written before the fixture and the view exist, so both are built with accessibility
        // already on.
        GuiSettings().setAccessibilityEnabled(true);
        MainWindowFixture fixture;
        ScreenDocumentView view(
            fixture.controller().mainModel().data(), document("classic", firstPage));
        // The root is hidden while the window opens and shown afterwards, so that it becomes
        // visible in a window that is already up. The name field is expected to take the focus
        // after that.
        view.root()->setVisible(false);
        QVERIFY(view.show());
        view.root()->setVisible(true);
        QTRY_VERIFY(view.item("username")->hasActiveFocus());

        // Accessible.name is an attached property, which QObject::property() does not find.
        // QQmlProperty resolves it with the help of the item's QML context.
        auto name = [](QQuickItem *item) {
            return QQmlProperty::read(item, "Accessible.name", qmlContext(item)).toString();
        };
        QQuickItem *username = view.item("username");
        request(fixture, firstPage, 0, true);
        QCOMPARE(name(username), QStringLiteral("Enter Username alice"));
        // After a failed login the failure is read out before the prompt, and the name alice is no
        // longer part of the text, although the request carries it as before.
        request(fixture, firstPage, 1, true);
        QCOMPARE(name(username),
            QStringLiteral("Login Failed please provide correct credentials. Enter Username"));
        // Qt reads no name of a password field back; the field is marked as one.
        QVERIFY(QQmlProperty::read(
            view.item("password"), "Accessible.passwordEdit", qmlContext(view.item("password")))
                    .toBool());
        QCOMPARE(name(view.item("forgotPassLink")), QStringLiteral("Forgot Password"));
        QCOMPARE(name(view.item("loginButton")), QStringLiteral("Login"));
        QCOMPARE(name(view.item("abortButton")),
            firstPage ? QStringLiteral("Cancel") : QStringLiteral("Abort"));
        if (!firstPage)
            QCOMPARE(
                name(view.item("rememberCredentials")), QStringLiteral("Remember Credentials"));

        QStringList order;
        username->forceActiveFocus();
        // There are as many Tab presses as stops, 6 with the checkbox and 5 without. The last
        // press must return to the user name, which shows that the chain is closed.
        for (int i = 0; i < (firstPage ? 5 : 6); ++i) {
            QTest::keyClick(&view.view, Qt::Key_Tab);
            order << view.view.activeFocusItem()->objectName();
        }
        QStringList expected { "password", "rememberCredentials", "forgotPassLink", "loginButton",
            "abortButton", "username" };
        if (firstPage)
            expected.removeOne("rememberCredentials");
        QCOMPARE(order, expected);
        QCOMPARE(view.warnings(), QStringList());
    }

    // One path per theme as a person goes it, through X: type the name and
    // password, press Login; the screenshot shows the banner.
    void typedThroughX_data() { busyAreaFollowsTheIndicator_data(); }
    void typedThroughX()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme, false));
        QVERIFY(view.show());
        // Retry 1 raises the banner, and not remembered leaves the name empty and the checkbox
        // clear, so the reply below must hold just what was typed and end in no save.
        request(fixture, false, 1, false);
        QTRY_VERIFY(visibleOnScreen(view.item("authFailed")));
        // The window needs a drawn frame before it is grabbed, or the picture could show an
        // earlier state.
        QVERIFY(frameDrawn(view.view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view.view.winId(), theme, "login-banner");
        QVERIFY(XDriver::focus(view.view.winId()));
        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type("carol"));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type("s3cret"));
        // X delivers the keys with a delay. Waiting until the model holds the whole password keeps
        // the click on Login from overtaking the last letters.
        QTRY_COMPARE(fixture.controller().loginModel()->password(), QStringLiteral("s3cret"));
        QVERIFY(XDriver::click(view.item("login")));
        QTRY_COMPARE(replies(fixture.backend), QStringList { "carol/s3cret/no save" });
        QCOMPARE(view.warnings(), QStringList());
    }

    void firstPageBusyAndConfirmationThroughX_data() { busyAreaFollowsTheIndicator_data(); }
    void firstPageBusyAndConfirmationThroughX()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme, true));
        QVERIFY(view.show());
        request(fixture, true, 0, false);
        QVERIFY(XDriver::focus(view.view.winId()));
        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type("dave"));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type("pw"));
        // Return in the password field submits, so the Login button is not needed here.
        QVERIFY(XDriver::key("Return"));
        // The request said not remembered, yet the first page replies with save.
        QTRY_COMPARE(replies(fixture.backend), QStringList { "dave/pw/save" });
        QVERIFY(frameDrawn(view.view));
        QImage image;
        KELVORAN_GRAB_WINDOW(image, view.view.winId(), theme, "first-page-busy");
        // The login is already on its way at this point, and Cancel must still react and ask for
        // confirmation.
        QVERIFY(XDriver::click(view.item("Cancel")));
        QTRY_VERIFY(visibleOnScreen(view.item("buttonDismiss")));
        QVERIFY(frameDrawn(view.view));
        KELVORAN_GRAB_WINDOW(image, view.view.winId(), theme, "confirmation");
        QVERIFY(XDriver::click(view.item("buttonDismiss")));
        // The list now holds both calls in order: the earlier reply is not sent again, and
        // confirming adds one entry.
        QTRY_COMPARE(
            replies(fixture.backend), (QStringList { "dave/pw/save", "dismissFrontpageLogin" }));
        QCOMPARE(view.warnings(), QStringList());
    }

    // The sign-up text's links go through the link helper: clicked through
    // X, an https link reaches the desktop, a file link does not.
    void signUpLinksThroughTheHelper_data() { busyAreaFollowsTheIndicator_data(); }
    void signUpLinksThroughTheHelper()
    {
        QFETCH(QString, theme);
        MainWindowFixture fixture;
        fixture.controller().mainModel()->setNewAccountLink(
            "<a href=\"https://203.0.113.4/new\">Sign up</a> or <a "
            "href=\"file:///etc/passwd\">read</a>");
        ScreenDocumentView view(fixture.controller().mainModel().data(), document(theme, false));
        QVERIFY(view.show());
        UrlRecorder handler;
        // The file scheme is registered as well, so that a file link that got through would be
        // recorded here instead of being opened by the desktop.
        for (const char *scheme : { "https", "file" })
            QDesktopServices::setUrlHandler(scheme, &handler, "open");
        QQuickItem *text = view.item("signUpLabel");
        // The file link is the second one in the text, so finding it means the text has been laid
        // out up to there.
        QTRY_VERIFY(!linkPosition(text, "file:///etc/passwd").isNull());
        QVERIFY(XDriver::focus(view.view.winId()));
        // The file link is clicked first. Once the https address has arrived, the earlier click
        // has had its turn too, and a list with one entry shows that it opened nothing.
        QVERIFY(XDriver::clickAt(linkPosition(text, "file:///etc/passwd")));
        QVERIFY(XDriver::clickAt(linkPosition(text, "https://203.0.113.4/new")));
        QTRY_COMPARE(handler.opened, QList<QUrl> { QUrl("https://203.0.113.4/new") });
        // Leaves time for a second address that arrives late before the count is checked again.
        QTest::qWait(kelvoran::test::scaled(200));
        QCOMPARE(handler.opened.size(), 1);
        // The handlers are registered for the whole process, while the recorder is local to this
        // test.
        for (const char *scheme : { "https", "file" })
            QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(view.warnings(), QStringList());
    }

    // Run from an application directory with a blank and a non-ASCII letter
    // (a linked copy of this program), the link is encoded and, clicked
    // through X, opens the offline page through the link helper.
    void forgotPasswordLinkFromAnOddDirectory()
    {
        const QString appDir = QCoreApplication::applicationDirPath();
        // This function runs in two processes. The first builds the directory and starts a copy of
        // the program there with the variable set; the copy finds the variable and does the actual
        // test.
        if (qEnvironmentVariableIsSet("KELVORAN_ODD_DIRECTORY_RUN")) {
            // Makes sure the copy sees the odd directory as its own; otherwise the test would pass
            // without proving anything.
            QVERIFY(appDir.contains(' '));
            forgotPasswordLinkClicked();
            return;
        }
        // Created beside the program because a hard link cannot cross file systems. The directory
        // is removed when base goes out of scope.
        QTemporaryDir base(appDir + "/odd-XXXXXX");
        // The link's address leads from the application directory through /../doc/, so the program
        // goes into bin and the page into doc beside it.
        const QString dir = base.path() + QStringLiteral("/install d\u00e9j\u00e0");
        QVERIFY(QDir().mkpath(dir + "/bin") && QDir().mkpath(dir + "/doc"));
        // The page has to be a real file, since the copy checks that the address leads to one.
        QFile page(dir + "/doc/offline_warning.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<p>offline</p>");
        page.close();
        const QString program
            = dir + "/bin/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // A hard link, not a symbolic one: on Linux, Qt finds the application directory through
        // /proc/self/exe, which would resolve a symbolic link back to the original place.
        QVERIFY(::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(),
                    QFile::encodeName(program).constData())
            == 0);
        QProcess child;
        // The copy inherits the whole environment, which it needs to reach the same display; only
        // the marker is added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVORAN_ODD_DIRECTORY_RUN", "1");
        child.setProcessEnvironment(environment);
        // Forwards the copy's output, so the details of a failed check appear in this test's log.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The argument restricts the copy to this one test function.
        child.start(program, { "forgotPasswordLinkFromAnOddDirectory" });
        QVERIFY(child.waitForFinished(kelvoran::test::scaled(120000)));
        // A Qt test program exits with the number of failed tests, so 0 means that the copy
        // passed.
        QCOMPARE(child.exitCode(), 0);
    }

private:
    void forgotPasswordLinkClicked()
    {
        const QString url = QmlGuiLoginModelHelper::offlineWarningUrl();
        // The blank becomes %20. The accented letters are encoded byte by byte from UTF-8: C3 A9
        // for the first and C3 A0 for the second, with the plain j between them.
        QVERIFY2(url.contains("%20") && url.contains("d%C3%A9j%C3%A0"), qPrintable(url));
        QVERIFY(!url.contains(' '));
        // The encoding must also work in reverse: decoded to a local path, the address has to lead
        // to the page.
        QVERIFY(QFile::exists(QUrl(url).toLocalFile()));
        UrlRecorder handler;
        QDesktopServices::setUrlHandler("file", &handler, "open");
        for (const char *theme : { "modern", "classic" }) {
            MainWindowFixture fixture;
            ScreenDocumentView view(
                fixture.controller().mainModel().data(), document(theme, false));
            QVERIFY(view.show());
            // The link's text comes with a password request, so one is sent before looking for the
            // link.
            request(fixture, false, 0, false);
            QQuickItem *link = view.item("forgotPassLink");
            // The layout makes room for the link with the next frame.
            QTRY_VERIFY(link->x() + link->width() <= link->parentItem()->width());
            const QPoint point = linkPosition(link);
            QVERIFY(!point.isNull());
            // One recorder serves both themes, so it is emptied for the count of 1 below to apply
            // to this theme alone.
            handler.opened.clear();
            QVERIFY(XDriver::focus(view.view.winId()));
            QVERIFY(XDriver::clickAt(point));
            QTRY_COMPARE(handler.opened.size(), 1);
            // By default toString() decodes some characters for reading; FullyEncoded keeps the
            // escapes, so the text can be compared with the original address.
            QCOMPARE(handler.opened.first().toString(QUrl::FullyEncoded), url);
            QCOMPARE(view.warnings(), QStringList());
        }
        QDesktopServices::unsetUrlHandler("file");
    }
};

KELVORAN_TEST_MAIN(TestLoginScreens)
#include "tst_loginscreens.moc"
