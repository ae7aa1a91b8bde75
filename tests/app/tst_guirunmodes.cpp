#include "KelvoranRun.h"
#include "LogCapture.h"
#include "MessageBoxTestTools.h"
#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "base/RunnableException.h"
#include "events/HandlerList.h"
#include "messaging/WebSocketTokenFile.h"
#include "openvpn/KelvoranAPIClientHandler.h"
#include "os/linux/onTerminationSignal.h"
#include "runmodes/KelvoranFrontendMainRunnable.h"
#include "runmodes/KelvoranGuiRunModeFactory.h"
#include "runmodes/KelvoranMainRunnable.h"
#include "runmodes/RunModeServices.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/ProgramVersion.h"
#include "web/ServiceHosts.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"
#include "web/WhatIsMyLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

const quint16 webSocketPort = 47231;

// The user's private directory, where the single-instance socket and the
// WebSocket token lie: a tmpfs of this namespace, so that no other test's
// client of the same user id is seen.
bool makePrivateRuntimeDirectory()
{
    QDir().mkpath("/run/user");
    if (::mount("kelvoran-test", "/run/user", "tmpfs", 0, "mode=0755") != 0)
        return false;
    const QByteArray path = "/run/user/" + QByteArray::number(TestUser::uid());
    return ::mkdir(path.constData(), 0700) == 0
        && ::chown(path.constData(), TestUser::uid(), TestUser::gid()) == 0;
}

// The guard's rule for the WebSocket port in the raw table, empty when none.
QString webSocketGuardRule()
{
    QString listing;
    NamespaceSandbox::run(
        "iptables", { "-w", "-t", "raw", "-S", "KELVORAN_WEBSOCKET_OUTPUT" }, &listing);
    return listing.split('\n').filter("--dport " + QString::number(webSocketPort) + " ").value(0);
}

QString singleInstanceSocket()
{
    return QStringLiteral("/run/user/%1/Kelvoran-Service").arg(TestUser::uid());
}

QVariant topLevelSetting(const QString &key)
{
    return QSettings(Settings().fileName(), QSettings::IniFormat).value(key);
}

void setTopLevelSetting(const QString &key, const QVariant &value)
{
    QSettings store(Settings().fileName(), QSettings::IniFormat);
    store.setValue(key, value);
}

// Whether the tray icon's menu offers a further window.
bool offersNewWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(widget))
            for (const QAction *action : menu->actions())
                if (action->text() == "New MainWindow")
                    return true;
    return false;
}

QPushButton *button(KelvoranMessageBox *box, QMessageBox::StandardButton which)
{
    return qobject_cast<QPushButton *>(box->button(which));
}

} // namespace

// The two run modes that show the GUI: the client as a user starts it (as
// root through sudo, on the lab's network and web services, on the test's X
// server) and the frontend-only run mode in this process.
class TestGuiRunModes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(makePrivateRuntimeDirectory());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        m_provider = std::make_unique<ProviderLab>(*m_lab);
        QVERIFY2(m_provider->isUp(), qPrintable(m_provider->failure()));
        ProviderLab::aimServiceHosts();
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        // The client reads and writes them with the user's ids.
        QVERIFY(TestUser::ownTree(QDir::homePath()));
        QVERIFY(TestUser::ownTree(Settings().configDir().path()));
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        m_lab.reset();
    }

    // Every web client the run modes share, built once with the program's
    // name and version, asks its own service on the host of its setting.
    void serviceClients_data()
    {
        QTest::addColumn<bool>("testEnvironment");
        QTest::addColumn<QString>("configPath");

        QTest::newRow("production") << false << "/Config/default.txt";
        QTest::newRow("test environment") << true << "/test/Config/default.txt";
    }

    void serviceClients()
    {
        QFETCH(bool, testEnvironment);
        QFETCH(QString, configPath);

        const int before = m_provider->requests().size();
        {
            RunModeServices services(testEnvironment);
            const QList<QSharedPointer<OpenVpnLifeCycleHandler>> handlers
                = services.handlers()->handlers();
            QCOMPARE(handlers.size(), 1);
            QVERIFY(dynamic_cast<KelvoranAPIClientHandler *>(handlers[0].data()));

            services.lifeCycleClient()->checkVersion();
            services.webConfigSource()->checkForUpdate();
            services.whatIsMyLocation()->queryMyLocation();
            services.apiClient()->queryConfiguration();
            // The public-IP client asks a site's own API while the catalogue has
            // one, as the lab's does; its own path is the fallback.
            for (const QString &path :
                { configPath, QString("/cgi-bin/whatismylocation.pl"), QString("/queryuser.php") })
                QTRY_VERIFY2_WITH_TIMEOUT(
                    !m_provider->requests(path).isEmpty(), qPrintable(path), 30000);
            const auto askedVersion = [&] {
                const QList<ProviderRequest> requests = m_provider->requests().mid(before);
                return std::any_of(
                    requests.cbegin(), requests.cend(), [](const ProviderRequest &request) {
                        return request.path.startsWith("/lifecycle/");
                    });
            };
            QTRY_VERIFY_WITH_TIMEOUT(askedVersion(), 30000);
        }
        const QList<ProviderRequest> requests = m_provider->requests().mid(before);
        for (const ProviderRequest &request : requests) {
            QVERIFY2(request.path != "/Config/default.txt" || !testEnvironment,
                qPrintable(request.path));
            if (request.path == configPath)
                QVERIFY2(request.header("User-Agent")
                        == "KelvoranDesktop/" + ProgramVersion::version().toString() + " (Linux)",
                    request.header("User-Agent").constData());
        }
    }

    // A second start while the client runs ends with 0 before it builds a
    // backend or a window; the first one quits through its window.
    void secondStartAndQuit()
    {
        setTopLevelSetting("guiSettingVersion", 1);
        KelvoranRun first({});
        QVERIFY2(first.waitForOutput("KelvoranDesktop " + ProgramVersion::text().toUtf8(), 90000),
            first.tail().constData());
        const QList<WId> windows = first.waitForWindows();
        QVERIFY2(windows.size() == 1, first.tail().constData());
        QVERIFY2(first.output().contains("Server is started"), first.tail().constData());
        const QString before = NetworkLab::snapshot();

        KelvoranRun second({});
        QVERIFY2(second.waitForExit() == 0, second.tail().constData());
        QVERIFY2(second.output().contains("Another instance was found."), second.tail());
        for (const QByteArray &built : { QByteArray("Starting the local server"),
                 "VpnBackend " + ProgramVersion::text().toUtf8(),
                 "KelvoranDesktop " + ProgramVersion::text().toUtf8() })
            QVERIFY2(!second.output().contains(built), built.constData());
        QVERIFY2(first.waitForOutput("ConnectionAccepted: multiple instances detected", 10000),
            first.tail().constData());
        QCOMPARE(XDriver::windowsOfProcess(first.pid()), windows);
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());

        // Without a tunnel and without a tray the close quits at once: the
        // quit question belongs to an active tunnel.
        QVERIFY(XDriver::closeFromFrame(windows[0]));
        QVERIFY2(first.waitForExit() == 0, first.tail().constData());
        QVERIFY2(first.sanitizerReport().isEmpty(), first.sanitizerReport().constData());
        // The GUI settings are the backend's to migrate in this run mode.
        QCOMPARE(topLevelSetting("guiSettingVersion").toInt(), 1);
    }

    // The own client's half of the single-instance check fails once the
    // backend runs (the socket's name vanished before the client came): what
    // was built goes, the box says why, the exit code is 1, the lab is as
    // it was.
    void clientNegotiationFails()
    {
        // What a killed run left.
        QFile::remove(singleInstanceSocket());
        const QString before = NetworkLab::snapshot();
        KelvoranRun run({});
        QDeadlineTimer deadline(kelvoran::test::scaled(90000));
        while (!QFile::exists(singleInstanceSocket()) && !deadline.hasExpired() && run.isRunning())
            QThread::msleep(1);
        QVERIFY2(QFile::remove(singleInstanceSocket()), run.tail().constData());

        const QList<WId> windows = run.waitForWindows();
        QVERIFY2(windows.size() == 1, run.tail().constData());
        QVERIFY2(run.output().contains("Connection with server failed"), run.tail().constData());
        QVERIFY2(run.output().contains("Error: client negotiation failed. Please check the log "
                                       "for more details"),
            run.tail().constData());
        QVERIFY2(!run.output().contains("KelvoranDesktop " + ProgramVersion::text().toUtf8()),
            run.tail().constData());
        QVERIFY(KelvoranRun::answer(windows[0]));
        QVERIFY2(run.waitForExit() == 1, run.tail().constData());
        QVERIFY2(run.sanitizerReport().isEmpty(), run.sanitizerReport().constData());
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // The same failure in this process, where the leak check can follow the
    // way out of run(): the socket's name goes while the backend, being
    // built, asks about the settings file.
    void clientNegotiationFailsInProcess()
    {
        setTerminationRestartTarget(KELVORAN_BINARY);
        QFile::remove(singleInstanceSocket());
        const QString path = Settings().fileName();
        QVERIFY(TestUser::own(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const QString before = NetworkLab::snapshot();
        QString failure;
        bool asked = false;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            whenBoxShown([&](KelvoranMessageBox *box) {
                asked = QFile::remove(singleInstanceSocket());
                XDriver::click(button(box, QMessageBox::No));
            });
            // Should the GUI start after all, its event loop ends here.
            QTimer giveUp;
            giveUp.setSingleShot(true);
            connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            giveUp.start(kelvoran::test::scaled(120000));
            KelvoranMainRunnable runnable(false);
            try {
                runnable.run();
            } catch (const RunnableException &exception) {
                failure = exception.message();
            }
        }
        ::chmod(QFile::encodeName(path).constData(), 0600);
        QVERIFY(asked);
        QCOMPARE(failure,
            QString("Error: client negotiation failed. Please check the log for more details"));
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // A termination signal while the question about a settings file the user
    // cannot write waits for an answer, before the backend runs: the run
    // holds the machine lock and has laid the WebSocket port's guard by
    // then. It ends as at any later moment, through the clean-up in the same
    // process and with its status, the machine as it was; not by the signal,
    // the guard left behind.
    void terminationSignalDuringTheStartUpBox()
    {
        const QString path = Settings().fileName();
        const auto writable
            = qScopeGuard([&] { ::chmod(QFile::encodeName(path).constData(), 0600); });
        // Loaded before, so that the guard's table does not show in the snapshot.
        QCOMPARE(
            NamespaceSandbox::run("iptables", { "-w", "-t", "raw", "-P", "OUTPUT", "ACCEPT" }), 0);
        const QString before = NetworkLab::snapshot();
        KelvoranRun run({ "--enable-websocket", QString::number(webSocketPort) },
            TestUser::sudoEnvironment(), { path });
        const QList<WId> boxes = run.waitForWindows();
        QVERIFY2(boxes.size() == 1, run.tail().constData());
        QVERIFY2(run.output().contains("The config file is not writable!"), run.tail().constData());
        QVERIFY2(!webSocketGuardRule().isEmpty(), run.tail().constData());

        QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        QVERIFY2(run.waitForExit(120000) == 0, run.tail().constData());
        QVERIFY2(run.output().contains(" --cleanup\n"), run.tail().constData());
        QCOMPARE(NetworkLab::snapshotDiff(before, NetworkLab::snapshot()), QString());
    }

    // Backend and GUI over the WebSocket on the loopback address: a second,
    // frontend-only process attaches and shows the same; a third cannot have
    // the port; the frontend-only process ends once the backend is gone.
    void webSocketTransport()
    {
        const QString port = QString::number(webSocketPort);
        KelvoranRun backend({ "--enable-websocket", port });
        const QList<WId> backendWindows = backend.waitForWindows();
        QVERIFY2(backendWindows.size() == 1, backend.tail().constData());

        QString sockets;
        QCOMPARE(NamespaceSandbox::run("ss", { "-ltnH" }, &sockets), 0);
        QStringList listening;
        for (const QString &line : sockets.split('\n', Qt::SkipEmptyParts))
            if (line.contains(":" + port + " "))
                listening << line.simplified().split(' ').value(3);
        QCOMPARE(listening, QStringList { "127.0.0.1:" + port });
        // Other users are kept off the port.
        const QString guardRule = webSocketGuardRule();
        QVERIFY2(guardRule.contains(
                     "-m owner ! --uid-owner " + QString::number(TestUser::uid()) + " -j DROP"),
            qPrintable(guardRule));

        KelvoranRun frontend({ "--service-address", "127.0.0.1", "--service-port", port });
        const QList<WId> frontendWindows = frontend.waitForWindows();
        QVERIFY2(frontendWindows.size() == 1, frontend.tail().constData());
        QVERIFY(XDriver::xdotool({ "windowmove", QString::number(backendWindows[0]), "0", "0" }));
        QVERIFY(
            XDriver::xdotool({ "windowmove", QString::number(frontendWindows[0]), "640", "0" }));
        // The backend's first request, the login, reaches each GUI over its
        // own connection to the port.
        for (KelvoranRun *run : { &backend, &frontend })
            QVERIFY2(run->waitForOutput("QmlMainWindow::vpnPasswordRequest"), run->tail());
        QString connections;
        QCOMPARE(
            NamespaceSandbox::run("ss",
                { "-tnpH", "state", "established", "( dport = :" + port + " )" }, &connections),
            0);
        for (const KelvoranRun *run : { &backend, &frontend })
            QVERIFY2(
                connections.contains(QString(",pid=%1,").arg(run->pid())), qPrintable(connections));
        QImage backendImage;
        QImage frontendImage;
        const bool same = QTest::qWaitFor(
            [&] {
                backendImage = ScreenGrab::window(backendWindows[0]);
                frontendImage = ScreenGrab::window(frontendWindows[0]);
                return ScreenGrab::difference(backendImage, frontendImage) < 0.02;
            },
            kelvoran::test::scaled(20000));
        QVERIFY(!ScreenGrab::save(backendImage, "default", "websocket-backend").isEmpty());
        QVERIFY(!ScreenGrab::save(frontendImage, "default", "frontend-only").isEmpty());
        QVERIFY2(
            same, qPrintable(QString::number(ScreenGrab::difference(backendImage, frontendImage))));

        KelvoranRun taken({ "--enable-websocket", port });
        const QList<WId> box = taken.waitForWindows();
        QVERIFY2(box.size() == 1, taken.tail().constData());
        QVERIFY2(taken.output().contains("Error: server cannot be started."), taken.tail());
        QVERIFY2(!taken.output().contains("Checking if Server instance was running"), taken.tail());
        QVERIFY(KelvoranRun::answer(box[0]));
        QCOMPARE(taken.waitForExit(), 1);
        // The run that could not have the port left the running one's guard.
        QCOMPARE(webSocketGuardRule(), guardRule);

        QCOMPARE(::kill(pid_t(backend.pid()), SIGKILL), 0);
        QList<WId> disconnected;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(disconnected = XDriver::windowsNamed("^Kelvoran disconnected$")).isEmpty(),
            frontend.tail().constData(), 20000);
        QVERIFY(KelvoranRun::answer(disconnected[0]));
        QVERIFY2(frontend.waitForExit() == 0, frontend.tail().constData());
        QVERIFY2(frontend.sanitizerReport().isEmpty(), frontend.sanitizerReport().constData());

        // The killed backend left its guard; the clean-up takes it away.
        QCOMPARE(webSocketGuardRule(), guardRule);
        KelvoranRun cleanUp({ "--cleanup" });
        QVERIFY2(cleanUp.waitForExit() == 0, cleanUp.tail().constData());
        QCOMPARE(webSocketGuardRule(), QString());
    }

    // The default run mode as the command line makes it, in this process:
    // multi-window mode reaches the GUI run mode. The GUI settings are not
    // this run mode's to migrate.
    void multiWindow_data()
    {
        QTest::addColumn<bool>("multiWindow");

        QTest::newRow("one window") << false;
        QTest::newRow("beta-multi-windows") << true;
    }

    void multiWindow()
    {
        QFETCH(bool, multiWindow);

        // The OpenGL scene graph leaves the window black on the test's X server.
        qputenv("QT_QUICK_BACKEND", "software");
        // A termination signal must not start this test program as the clean-up.
        setTerminationRestartTarget(KELVORAN_BINARY);
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        setTopLevelSetting("guiSettingVersion", 1);
        const std::unique_ptr<AbstractRunnable> runnable
            = KelvoranGuiRunModeFactory().createMainRunnable(false, multiWindow, std::nullopt);
        bool windowShown = false;
        bool offered = false;
        QTimer poll;
        QDeadlineTimer deadline(kelvoran::test::scaled(90000));
        connect(&poll, &QTimer::timeout, [&] {
            if (deadline.hasExpired()) {
                poll.stop();
                QCoreApplication::exit(1);
            }
            const QWindowList windows = QGuiApplication::topLevelWindows();
            if (std::any_of(windows.cbegin(), windows.cend(),
                    [](const QWindow *window) { return window->isExposed(); })) {
                poll.stop();
                windowShown = true;
                offered = offersNewWindow();
                QCoreApplication::exit(0);
            }
        });
        poll.start(kelvoran::test::scaled(200));
        QCOMPARE(runnable->run(), 0);
        QVERIFY(windowShown);
        QCOMPARE(offered, multiWindow);
        QCOMPARE(topLevelSetting("guiSettingVersion").toInt(), 1);
    }

    // The frontend-only run mode, in this process, where no backend can be
    // reached (nothing listens, no token, or an address plain ws:// must not
    // reach): the error box, then the GUI quits with 0. It migrates the GUI
    // settings itself.
    void frontendOnlyWithoutBackend_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("withToken");

        QTest::newRow("nothing listening") << "127.0.0.1" << true;
        QTest::newRow("no token") << "127.0.0.1" << false;
        QTest::newRow("not a loopback address") << NetworkLab::clientAddress() << true;
    }

    void frontendOnlyWithoutBackend()
    {
        QFETCH(QString, address);
        QFETCH(bool, withToken);

        // The software scene graph, as in multiWindow.
        qputenv("QT_QUICK_BACKEND", "software");
        ScopedUserIds user;
        QVERIFY(user.isDropped());
        setTopLevelSetting("guiSettingVersion", 1);
        std::unique_ptr<WebSocketTokenFile> token;
        if (withToken)
            token = std::make_unique<WebSocketTokenFile>(
                "/run/user/" + QString::number(TestUser::uid()), webSocketPort);
        // On an address of the network something does listen: only the
        // client's own refusal keeps the token off the wire there.
        QTcpServer listener;
        if (!QHostAddress(address).isLoopback()) {
            QVERIFY(listener.listen(QHostAddress(address), webSocketPort));
            connect(&listener, &QTcpServer::newConnection, [] { QCoreApplication::exit(2); });
        }
        KelvoranFrontendMainRunnable runnable(QHostAddress(address), webSocketPort, false);
        QCOMPARE(topLevelSetting("guiSettingVersion").toInt(), 2);

        QString text, informative, title;
        int boxes = 0;
        whenBoxShown([&](KelvoranMessageBox *box) {
            ++boxes;
            text = box->text();
            informative = box->informativeText();
            title = box->windowTitle();
            XDriver::click(button(box, QMessageBox::Ok));
        });
        // Without a box the GUI would run on: a bounded wait.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        deadline.start(kelvoran::test::scaled(90000));
        QCOMPARE(runnable.run(), 0);
        QCOMPARE(boxes, 1);
        QCOMPARE(text, QString("Connection error with Kelvoran Service."));
        QCOMPARE(informative, QString("See the log for more details."));
        QCOMPARE(title, QString("Kelvoran error"));
    }

    // A settings file the user cannot write, or one that is no settings
    // file (a FIFO): the question, which says what is wrong, then the
    // answer's outcome: the file rewritten as hers, or a second box that
    // says why it cannot be and what she can do. The caller goes on in
    // every case.
    void configFileNotWritable_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<bool>("directoryWritable");
        // The reason the question gives, and the start of the second box.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("failureBox");
        QTest::addColumn<QString>("mode");

        const QString readOnly = "you may not write it: " + QString(std::strerror(EACCES));
        const QString fifo = "it is a FIFO (a named pipe), not a regular file";
        QTest::newRow("no") << int(QMessageBox::No) << false << true << readOnly << ""
                            << "0444";
        QTest::newRow("yes") << int(QMessageBox::Yes) << false << true << readOnly << ""
                             << "0600";
        QTest::newRow("yes, directory not writable")
            << int(QMessageBox::Yes) << false << false << readOnly
            << "The recovery process failed.\nKelvoran cannot fix %1 itself: cannot create "
            << "0444";
        QTest::newRow("yes, a FIFO")
            << int(QMessageBox::Yes) << true << true << fifo
            << "The recovery process failed.\nKelvoran cannot fix %1 itself: " + fifo + ".\n\nPut "
            << "0755";
    }

    void configFileNotWritable()
    {
        QFETCH(int, answer);
        QFETCH(bool, fifo);
        QFETCH(bool, directoryWritable);
        QFETCH(QString, reason);
        QFETCH(QString, failureBox);
        QFETCH(QString, mode);

        const QString path = Settings().fileName();
        const QString directory = QFileInfo(path).absolutePath();
        const QByteArray content = TemporaryHome::readFile(path);
        const QByteArray nativePath = QFile::encodeName(path);
        // Her settings file again, however the row ends: a FIFO left would
        // hold a later reader.
        const auto restore = [&] {
            struct stat status { };
            if (::lstat(nativePath.constData(), &status) != 0 || !S_ISFIFO(status.st_mode))
                return;
            QFile::remove(path);
            QFile restored(path);
            if (restored.open(QIODevice::WriteOnly))
                restored.write(content);
            restored.close();
            TestUser::own(path);
        };
        const auto restoreAtEnd = qScopeGuard(restore);
        if (fifo) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
        }
        QVERIFY(TestUser::own(path));
        if (!fifo)
            QCOMPARE(::chmod(nativePath.constData(), 0444), 0);
        if (!directoryWritable)
            QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0555), 0);
        const QString failure = failureBox.contains("%1") ? failureBox.arg(path) : failureBox;
        QStringList shown;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            LogCapture log(LogCapture::Forwarding::On);
            whenBoxShown([&](KelvoranMessageBox *box) {
                shown << box->text() + "|" + box->informativeText();
                if (!failure.isEmpty())
                    whenBoxShown(
                        [&](KelvoranMessageBox *second) {
                            shown << second->text();
                            XDriver::click(button(second, QMessageBox::Ok));
                        },
                        [](KelvoranMessageBox *second) {
                            return second->text().startsWith("The recovery process failed.");
                        });
                XDriver::click(button(box, QMessageBox::StandardButton(answer)));
            });
            KelvoranMainRunnable::checkConfigFileWritable();
            const QString no = "Default action: the user will check the preference file permission";
            QCOMPARE(log.lines().count(no), answer == QMessageBox::No ? 1 : 0);
        }
        ::chmod(QFile::encodeName(directory).constData(), 0755);
        struct stat status { };
        const int statResult = ::stat(nativePath.constData(), &status);
        restore();
        QCOMPARE(statResult, 0);
        QCOMPARE(QString::asprintf("%04o", status.st_mode & 07777), mode);
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(S_ISFIFO(status.st_mode), fifo);
        QCOMPARE(TemporaryHome::readFile(path), content);
        QCOMPARE(shown.size(), failure.isEmpty() ? 1 : 2);
        const QString question = "Kelvoran is not able to write its preferences.\nPlease check the "
                                 "writable permissions of your config file:\n"
            + path + "\n\nWhat is wrong: " + reason;
        QVERIFY2(shown.first().startsWith(question)
                && shown.first().endsWith("|Do you want Kelvoran try to fix it?"),
            qPrintable(shown.first()));
        if (!failure.isEmpty())
            QVERIFY2(shown.last().startsWith(failure), qPrintable(shown.last()));
        ::chmod(nativePath.constData(), 0600);
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
};

KELVORAN_ROOT_TEST_MAIN(TestGuiRunModes)
#include "tst_guirunmodes.moc"
