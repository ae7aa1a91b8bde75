/*
 * Logs in through the login screens with real mouse clicks and keystrokes while an engine asks for
 * credentials in the lab. Password requests recorded from the engine are rebuilt from their JSON
 * and handed to a QmlMainWindow, whose main model also feeds a separate view holding the screen
 * under test. What is typed there goes back through the models to the engine, and the slots wait
 * for its next recorded call. Saved credentials live in BackendSettings and outlast a slot, so
 * cleanup() removes them after each one.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"

#include "NullOsAbstraction.h"
#include "ScreenDocumentView.h"
#include "XDriver.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"
#include "messaging/DisconnectedState.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "qml/QmlGuiConnectModel.h"
#include "qml/QmlGuiLoginModel.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"

#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <memory>

using namespace kelvoran::test;

namespace {

// Walks from the item up through its parents, and one hidden ancestor is enough for false. A null
// item also gives false, so a negated check passes for an item that does not exist. Opacity and
// position play no part.
bool visibleOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

// Lists the calls one per line for the failure messages; a start index of 0 gives the whole
// recording.
QString steps(const QList<RecordedCall> &calls, int from)
{
    QStringList list;
    for (int i = from; i < calls.size(); ++i)
        list << calls[i].text;
    return list.join('\n');
}

} // namespace

// The login screen in a window, answering the engine's credential requests
// of a real OpenVPN connection in the lab, typed into through X.
class TestLoginLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qRegisterMetaType<QProcess::ExitStatus>();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    // A row that stopped half-way must not hand its saved login to the next.
    void cleanup() { BackendSettings().removeLoginCredentials(); }

    // With no stored credentials the engine asks at its start: the first-page
    // screen comes up; the provider's account typed there is saved, answered
    // busy, and leads to the connect screen, which reports the login.
    void firstPageAtStart()
    {
        {
            // Has to happen before the engine is built, because it asks for credentials during its
            // start only when none are stored.
            BackendSettings settings;
            settings.removeLoginCredentials();
            QVERIFY(!settings.isLoggedIn());
        }
        // Outlives the engine, whose own web clients it answers.
        ProviderLab provider(*m_lab);
        QVERIFY2(provider.isUp(), qPrintable(provider.failure()));
        auto engine
            = std::make_unique<EngineLab>(EngineLab::Adjust(), EngineLab::WebClients::Provider);
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        // The window gets pointers to this object and to the statistics, so both are declared
        // before it and are destroyed after it.
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        QmlMainWindow window(&os, &statistics, &engine->backend(), nullptr, nullptr,
            QStringLiteral("https://203.0.113.80/whatsmyip"),
            QStringLiteral("https://203.0.113.80/password"), QStringLiteral("v1.0.0"));
        // Empties the window's own view; the document under test runs in the view created below,
        // on the same main model.
        window.view().setSource(QUrl());
        QmlMainWindowController &c = *window.controller();
        ScreenDocumentView view(
            c.mainModel().data(), "qrc:qml/modern/ModernFirstPageLoginScreen.qml");
        QVERIFY(view.show());
        // The X server sends keystrokes to the focused window, so without this the typing would go
        // elsewhere.
        QVERIFY(XDriver::focus(view.view.winId()));
        FrontendMessageFactory factory;
        // The request was recorded while the engine was being built, before there was a window to
        // receive it. The latest one is therefore searched in the recording and handed over by
        // hand further down.
        int asked = -1;
        for (int i = 0; i < engine->calls().size(); ++i)
            if (engine->calls().at(i).text == "password")
                asked = i;
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), 0)));
        const PasswordRequestMessage request
            = PasswordRequestMessage::fromJson(factory, engine->calls().at(asked).json);
        QCOMPARE(request.requestType(), 0);
        // Zero marks a first request, not one repeated after a refusal.
        QCOMPARE(request.authRetry(), 0);
        window.vpnPasswordRequest(request);
        // The number 6 here and 4 in wrongThenRightThenSaved() show that the window tells the two
        // login screens apart.
        QCOMPARE(c.currentScreen(), 6);
        QVERIFY(!c.firstPageLoginModel()->showIndicator());
        const QString user = provider.settings().user;
        const QString password = provider.settings().password;
        // Must be empty before the login, or the message checked at the end could be an older one.
        QVERIFY(c.connectModel()->loginStatusError().isEmpty());
        // From here on the window hears the engine's answers. Only disconnects and new
        // configurations are passed on, as the password request has already been delivered.
        engine->onEvent = [&](const RecordedCall &call) {
            if (call.text == "disconnected")
                window.vpnDisconnectedState(DisconnectedState::fromJson(factory, call.json));
            else if (call.text.startsWith("newconfig:"))
                window.newConfigDownloaded(
                    NewConfigDownloadedMessage::fromJson(factory, call.json));
        };
        // Quiet again before the window goes, also when a check fails.
        const auto quiet = qScopeGuard([&] { engine->onEvent = nullptr; });

        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type(user));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type(password));
        // The keystrokes arrive one by one through X. Clicking before the model holds the whole
        // password would submit only its beginning.
        QTRY_COMPARE(c.firstPageLoginModel()->password(), password);
        const int from = engine->calls().size();
        QVERIFY(XDriver::click(view.item("login")));
        QVERIFY2(
            engine->waitFor("newconfig:", from) >= 0, qPrintable(steps(engine->calls(), from)));
        // Read through fresh settings objects, so the values come from what was stored and not
        // from the login model.
        QVERIFY(BackendSettings().hasLoginCredentials());
        QCOMPARE(BackendSettings().loginUsername(), user);
        QCOMPARE(BackendSettings().loginPassword(), password);
        QVERIFY(visibleOnScreen(view.item("gettingConfiguration")));
        QCOMPARE(c.currentScreen(), 1);
        QCOMPARE(c.connectModel()->loginStatusError(), QStringLiteral("Login successful!"));
        QVERIFY(!c.connectModel()->loginStatusHasError());
    }

    // A wrong password shows the banner, the right one connects and is
    // saved; the next connection with the field left empty and the box
    // ticked connects with the saved one, which no frontend message carried.
    void wrongThenRightThenSaved()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        QmlMainWindow window(&os, &statistics, &engine->backend(), nullptr, nullptr,
            QStringLiteral("https://203.0.113.80/whatsmyip"),
            QStringLiteral("https://203.0.113.80/password"), QStringLiteral("v1.0.0"));
        window.view().setSource(QUrl());
        QmlMainWindowController &c = *window.controller();
        FrontendMessageFactory factory;
        // Set before the start, because the engine asks while it is starting up. Only password
        // requests reach the window here; the other calls are just recorded.
        engine->onEvent = [&](const RecordedCall &call) {
            if (call.text == "password")
                window.vpnPasswordRequest(PasswordRequestMessage::fromJson(factory, call.json));
        };
        ScreenDocumentView view(c.mainModel().data(), "qrc:qml/classic/ClassicLoginScreen.qml");
        QVERIFY(view.show());
        QVERIFY(XDriver::focus(view.view.winId()));

        int from = engine->calls().size();
        // Started with empty strings and nothing stored, so the engine has to ask.
        engine->start(EngineLab::openVpnPreferences("udp"), QString(), QString(), false);
        int asked = engine->waitFor("password", from);
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), from)));
        QCOMPARE(c.currentScreen(), 4);
        QVERIFY(!visibleOnScreen(view.item("authFailed")));

        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type(NetworkLab::user()));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type("not the password"));
        QTRY_COMPARE(c.loginModel()->password(), QStringLiteral("not the password"));
        // Moved forward before each click, so that the next password call found is a new request
        // and not the one already answered.
        from = engine->calls().size();
        QVERIFY(XDriver::click(view.item("login")));
        asked = engine->waitFor("password", from);
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), from)));
        // The refusal may be seen either in the retry count of the message or in the model's flag;
        // one of them is enough.
        QVERIFY(engine->calls().at(asked).json.value("auth-retry").toInt() > 0
            || c.loginModel()->authFail());
        QCOMPARE(c.currentScreen(), 4);
        QTRY_VERIFY(visibleOnScreen(view.item("authFailed")));

        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type(NetworkLab::user()));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type(NetworkLab::password()));
        QTRY_COMPARE(c.loginModel()->password(), NetworkLab::password());
        QVERIFY(XDriver::click(view.item("rememberCredentials")));
        // The tick has to reach the model before the login is sent, since the saving checked below
        // depends on it.
        QTRY_VERIFY(c.loginModel()->rememberCredentials());
        from = engine->calls().size();
        QVERIFY(XDriver::click(view.item("login")));
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(steps(engine->calls(), from)));
        QVERIFY(BackendSettings().hasLoginCredentials());
        QVERIFY(engine->stop());

        // Again: the name comes filled in, the password field stays empty.
        from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"), QString(), QString(), false);
        asked = engine->waitFor("password", from);
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), from)));
        QTRY_COMPARE(view.item("username")->property("text").toString(), NetworkLab::user());
        // Name and tick are restored but the field stays empty: the saved password is not sent to
        // the screen, and the next login has to work without it.
        QCOMPARE(view.item("password")->property("text").toString(), QString());
        QVERIFY(view.item("rememberCredentials")->property("checked").toBool());
        from = engine->calls().size();
        // The pointer still rests on the button: xdotool waits for a move.
        QVERIFY(XDriver::moveTo(view.view.mapToGlobal(QPoint(5, 5))));
        QVERIFY(XDriver::click(view.item("login")));
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(steps(engine->calls(), from)));
        QVERIFY(engine->stop());

        // Covers both connections, because the same engine served them.
        const QByteArray bytes = engine->frontendBytes();
        QVERIFY(!bytes.contains(NetworkLab::password().toUtf8()));
        // A quote or backslash in the password would be escaped in JSON, and the plain search
        // above would miss it. The password is therefore written as JSON too and cut out again:
        // for abc the text {"p":"abc"} has 11 bytes, and skipping 5 and keeping 11 - 6 = 5 leaves
        // "abc" with its quotes.
        const QByteArray escaped = QJsonDocument(QJsonObject { { "p", NetworkLab::password() } })
                                       .toJson(QJsonDocument::Compact);
        QVERIFY(!bytes.contains(escaped.mid(5, escaped.size() - 6)));
        // The engine warns of its own; the documents must not.
        QStringList documentWarnings;
        for (const QString &line : view.warnings())
            if (line.contains("qrc:") || line.contains("QML"))
                documentWarnings << line;
        // Compared with an empty list instead of testing for emptiness, so that a failure prints a
        // differing line.
        QCOMPARE(documentWarnings, QStringList());
        // The window and the factory are destroyed before the engine, which was declared first. A
        // call recorded while it shuts down would otherwise reach them through the captured
        // references.
        engine->onEvent = nullptr;
    }

private:
    // One lab for both slots, made only after the sandbox check; each slot brings its own engine.
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestLoginLab)
#include "tst_loginlab.moc"
