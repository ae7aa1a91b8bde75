#include "NamespaceSandbox.h"
#include "TestMain.h"

#include "NullOsAbstraction.h"
#include "ScreenDocumentView.h"
#include "XDriver.h"
#include "gui/shell/QmlMainWindow.h"
#include "gui/shell/QmlMainWindowController.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/PasswordRequestMessage.h"
#include "qml/QmlGuiLoginModel.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QJsonDocument>
#include <QProcess>
#include <memory>

using namespace kelvoran::test;

namespace {

bool visibleOnScreen(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem())
        if (!i->isVisible())
            return false;
    return item != nullptr;
}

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

    // With no stored credentials the engine asks at its start: the first-page
    // screen comes up; what is typed there is saved and answered busy.
    void firstPageAtStart()
    {
        {
            BackendSettings settings;
            settings.removeLoginCredentials();
            QVERIFY(!settings.isLoggedIn());
        }
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        QmlMainWindow window(&os, &statistics, &engine->backend(),
            QStringLiteral("https://203.0.113.80/whatsmyip"),
            QStringLiteral("https://203.0.113.80/password"), QStringLiteral("v1.0.0"));
        QmlMainWindowController &c = *window.controller();
        ScreenDocumentView view(
            c.mainModel().data(), "qrc:qml/modern/ModernFirstPageLoginScreen.qml");
        QVERIFY(view.show());
        QVERIFY(XDriver::focus(view.view.winId()));
        FrontendMessageFactory factory;
        int asked = -1;
        for (int i = 0; i < engine->calls().size(); ++i)
            if (engine->calls().at(i).text == "password")
                asked = i;
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), 0)));
        const PasswordRequestMessage request
            = PasswordRequestMessage::fromJson(factory, engine->calls().at(asked).json);
        QCOMPARE(request.requestType(), 0);
        QCOMPARE(request.authRetry(), 0);
        window.vpnPasswordRequest(request);
        QCOMPARE(c.currentScreen(), 6);
        QVERIFY(!c.firstPageLoginModel()->showIndicator());

        QVERIFY(XDriver::click(view.item("username")));
        QVERIFY(XDriver::type(NetworkLab::user()));
        QVERIFY(XDriver::click(view.item("password")));
        QVERIFY(XDriver::type(NetworkLab::password()));
        QTRY_COMPARE(c.firstPageLoginModel()->password(), NetworkLab::password());
        QVERIFY(XDriver::click(view.item("login")));
        QTRY_VERIFY(BackendSettings().hasLoginCredentials());
        QCOMPARE(BackendSettings().loginUsername(), NetworkLab::user());
        QCOMPARE(BackendSettings().loginPassword(), NetworkLab::password());
        QVERIFY(visibleOnScreen(view.item("gettingConfiguration")));
        engine.reset();
        BackendSettings().removeLoginCredentials();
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
        QmlMainWindow window(&os, &statistics, &engine->backend(),
            QStringLiteral("https://203.0.113.80/whatsmyip"),
            QStringLiteral("https://203.0.113.80/password"), QStringLiteral("v1.0.0"));
        QmlMainWindowController &c = *window.controller();
        FrontendMessageFactory factory;
        engine->onEvent = [&](const RecordedCall &call) {
            if (call.text == "password")
                window.vpnPasswordRequest(PasswordRequestMessage::fromJson(factory, call.json));
        };
        ScreenDocumentView view(c.mainModel().data(), "qrc:qml/classic/ClassicLoginScreen.qml");
        QVERIFY(view.show());
        QVERIFY(XDriver::focus(view.view.winId()));

        int from = engine->calls().size();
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
        from = engine->calls().size();
        QVERIFY(XDriver::click(view.item("login")));
        asked = engine->waitFor("password", from);
        QVERIFY2(asked >= 0, qPrintable(steps(engine->calls(), from)));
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
        QCOMPARE(view.item("password")->property("text").toString(), QString());
        QVERIFY(view.item("rememberCredentials")->property("checked").toBool());
        from = engine->calls().size();
        // The pointer still rests on the button: xdotool waits for a move.
        QVERIFY(XDriver::moveTo(view.view.mapToGlobal(QPoint(5, 5))));
        QVERIFY(XDriver::click(view.item("login")));
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(steps(engine->calls(), from)));
        QVERIFY(engine->stop());

        const QByteArray bytes = engine->frontendBytes();
        QVERIFY(!bytes.contains(NetworkLab::password().toUtf8()));
        const QByteArray escaped = QJsonDocument(QJsonObject { { "p", NetworkLab::password() } })
                                       .toJson(QJsonDocument::Compact);
        QVERIFY(!bytes.contains(escaped.mid(5, escaped.size() - 6)));
        // The engine warns of its own; the documents must not.
        QStringList documentWarnings;
        for (const QString &line : view.warnings())
            if (line.contains("qrc:") || line.contains("QML"))
                documentWarnings << line;
        QCOMPARE(documentWarnings, QStringList());
        engine->onEvent = nullptr;
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestLoginLab)
#include "tst_loginlab.moc"
