#include "LogCapture.h"
#include "MainWindowFixture.h"
#include "MessageBoxTestTools.h"
#include "OfflineWebClients.h"
#include "TestMain.h"
#include "TestTime.h"
#include "XDriver.h"

#include "EngineFixture.h"
#include "gui/LogDialog.h"
#include "gui/MessageBoxKelvoran.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QPointer>
#include <QPushButton>
#include <QWindow>

using namespace kelvoran::test;

namespace {

const QString logButtonText = QStringLiteral("Show debugging log");

VpnFrontendErrorMessage errorMessage(quint64 id, const QString &text = QStringLiteral("text"))
{
    return VpnFrontendErrorMessage(id, noParameters(), false, text, QStringLiteral("info"));
}

QPushButton *logButton(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == logButtonText)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

LogDialog *shownLogDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<LogDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

int echoes(const RecordingFrontend &frontend)
{
    return int(texts(frontend.calls).count(QStringLiteral("dismiss")));
}

QList<quint64> dismissals(const RecordingBackend &backend)
{
    QList<quint64> ids;
    for (const RecordedCall &call : backend.calls) {
        if (call.text == QLatin1String("dismissFrontendMessage"))
            ids << call.id;
    }
    return ids;
}

// The box a backend error raised, shown and drawn on the X server.
QPointer<KelvoranMessageBox> raisedBox()
{
    QPointer<KelvoranMessageBox> box = shownBox();
    if (box && !QTest::qWaitForWindowExposed(box.data(), kelvoran::test::scaled(5000)))
        return nullptr;
    return box;
}

void dropDeleted()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The main window's boxes for backend errors, answered through X: what they
// show, what their answers send to the backend, and how the backend's
// dismissals close them.
class TestMainWindowBoxes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
    }

    void cleanup()
    {
        if (LogDialog *dialog = shownLogDialog())
            dialog->close();
        dropDeleted();
        QVERIFY(!shownBox());
    }

    void errorBoxes_data()
    {
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("destination"); // "logHandlerOption"
        QTest::addColumn<QString>("answer"); // "ok", "log" or "frame"
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("logShown");

        const QString error = QStringLiteral("Kelvoran Error");
        const QString fatal = QStringLiteral("Kelvoran VPN Fatal Error");
        const QString errorLine = QStringLiteral(R"(MainWindow::error -  "text"  ,  "info")");
        const QString fatalLine = QStringLiteral(R"(MainWindow::fatalError -  "text"  ,  "info")");
        QTest::newRow("error, log to a file, log asked for") << false << "File"
                                                             << "log" << error << errorLine << true;
        QTest::newRow("error, log to a file, Ok") << false << "File"
                                                  << "ok" << error << errorLine << false;
        QTest::newRow("fatal, log to a file, log asked for") << true << "File"
                                                             << "log" << fatal << fatalLine << true;
        QTest::newRow("fatal, log to a file, closed from the frame")
            << true << "File"
            << "frame" << fatal << fatalLine << false;
        QTest::newRow("error, log to standard error, Ok") << false << "StdErr"
                                                          << "ok" << error << errorLine << false;
        QTest::newRow("fatal, no log, Ok") << true << "None"
                                           << "ok" << fatal << fatalLine << false;
    }

    // The log button exists only while the log goes to a file; any answer
    // dismisses the message in the backend, the log button also opens the
    // log viewer.
    void errorBoxes()
    {
        QFETCH(bool, fatal);
        QFETCH(QString, destination);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QFETCH(bool, logShown);

        Settings().setLogHandlerOption(LogHandlerOption::fromName(destination));
        MainWindowFixture fixture;
        const VpnFrontendErrorMessage message = errorMessage(41);
        LogCapture log;
        fatal ? fixture.window->fatalError(message) : fixture.window->error(message);
        QVERIFY(log.lines(QtDebugMsg).contains(line));

        const QPointer<KelvoranMessageBox> box = raisedBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(box->text(), QString("text"));
        QCOMPARE(box->informativeText(), QString("info"));
        QCOMPARE(logButton(box) != nullptr, destination == "File");
        QCOMPARE(box->buttons().size(), destination == "File" ? 2 : 1);
        QVERIFY(dismissals(fixture.backend).isEmpty());

        if (answer == "log")
            QVERIFY(XDriver::click(logButton(box)));
        else if (answer == "ok")
            QVERIFY(XDriver::click(box->button(QMessageBox::Ok)));
        else
            QVERIFY(XDriver::closeFromFrame(box->winId()));
        QTRY_COMPARE(dismissals(fixture.backend), QList<quint64> { 41 });
        QTRY_VERIFY(!box->isVisible());
        if (logShown)
            QTRY_VERIFY(shownLogDialog());
        else
            QVERIFY(!shownLogDialog());
    }

    // The backend withdraws a message whose box is still open: the box
    // closes, which dismisses the message once; that dismissal's echo finds
    // nothing left.
    void withdrawnMessageClosesItsBox()
    {
        MainWindowFixture fixture;
        fixture.window->error(errorMessage(52));
        const QPointer<KelvoranMessageBox> box = raisedBox();
        QVERIFY(box);

        fixture.window->dismissFrontendMessage(52);
        QVERIFY(!box->isVisible());
        QCOMPARE(dismissals(fixture.backend), QList<quint64> { 52 });
        fixture.window->dismissFrontendMessage(52);
        QCOMPARE(dismissals(fixture.backend), QList<quint64> { 52 });
        dropDeleted();
        QVERIFY(box.isNull());
    }

    // An answered box stays in the window until the backend's echo of its
    // dismissal, which closes it again: one more dismissal, whose echo finds
    // nothing.
    void answeredBoxGoesWithTheEcho()
    {
        MainWindowFixture fixture;
        fixture.window->error(errorMessage(63));
        const QPointer<KelvoranMessageBox> box = raisedBox();
        QVERIFY(box);
        QVERIFY(XDriver::click(box->button(QMessageBox::Ok)));
        QTRY_COMPARE(dismissals(fixture.backend), QList<quint64> { 63 });
        dropDeleted();
        QVERIFY(box);

        fixture.window->dismissFrontendMessage(63);
        QCOMPARE(dismissals(fixture.backend), (QList<quint64> { 63, 63 }));
        fixture.window->dismissFrontendMessage(63);
        QCOMPARE(dismissals(fixture.backend), (QList<quint64> { 63, 63 }));
        dropDeleted();
        QVERIFY(box.isNull());
    }

    // A second error under the same id replaces the first box, which goes
    // without finishing: nothing is dismissed on its behalf.
    void sameIdReplacesTheBox()
    {
        MainWindowFixture fixture;
        fixture.window->error(errorMessage(74, "first"));
        const QPointer<KelvoranMessageBox> first = raisedBox();
        QVERIFY(first);
        fixture.window->fatalError(errorMessage(74, "second"));
        dropDeleted();
        QVERIFY(first.isNull());
        const QPointer<KelvoranMessageBox> second = raisedBox();
        QVERIFY(second);
        QCOMPARE(second->text(), QString("second"));
        QVERIFY(dismissals(fixture.backend).isEmpty());

        QVERIFY(XDriver::click(second->button(QMessageBox::Ok)));
        QTRY_COMPARE(dismissals(fixture.backend), QList<quint64> { 74 });
        fixture.window->dismissFrontendMessage(74);
        dropDeleted();
        QVERIFY(second.isNull());
    }

    // The real engine on the in-process transport answers the dismissal of
    // an answered box with its echo while the box is still reporting its
    // end: the echo closes that very box, whose second end sends one more
    // dismissal, all inside the first report; the box is only released.
    void engineEchoesInsideTheBoxsEnd()
    {
        EngineParts engine; // outlives the server, which owns the engine
        OfflineWebClients web;
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        // Goes after the transport, whose dispatchers know it.
        std::unique_ptr<QmlMainWindow> window;
        auto server = std::make_unique<DirectServerImpl>();
        auto client = std::make_unique<DirectClientImpl>(*server);
        client->connectToServer();
        window = std::make_unique<QmlMainWindow>(&os, &statistics, client->backend(),
            &web.apiClient, &web.versionClient, "https://support.example/whatsmyip",
            "https://support.example/password", "v1.2.3");
        // Hears each echo before the window does.
        auto echoed = QSharedPointer<RecordingFrontend>::create();
        client->frontendDispatcher()->addFrontend(echoed);
        client->frontendDispatcher()->addFrontend(
            QSharedPointer<VpnFrontend>(window.get(), [](VpnFrontend *) {}));
        server->addBackend(engine.build(server->frontend()));

        server->frontend()->error(errorMessage(85));
        const QPointer<KelvoranMessageBox> box = raisedBox();
        QVERIFY(box);
        // Runs after the window's own handling of each end.
        QList<int> echoesAtEnd;
        connect(box.data(), &QDialog::finished, this, [&] { echoesAtEnd << echoes(*echoed); });
        LogCapture log;
        QVERIFY(XDriver::click(box->button(QMessageBox::Ok)));
        QTRY_COMPARE(echoesAtEnd.size(), 2);

        QCOMPARE(echoesAtEnd, (QList<int> { 2, 2 }));
        QCOMPARE(log.lines(QtDebugMsg).filter("MainWindow::dismissFrontendMessage - id").size(), 2);
        QCOMPARE(echoes(*echoed), 2);
        dropDeleted();
        QVERIFY(box.isNull());

        client.reset();
        server.reset();
        releaseDeferred();
    }
};

KELVORAN_TEST_MAIN(TestMainWindowBoxes)
#include "tst_mainwindowboxes.moc"
