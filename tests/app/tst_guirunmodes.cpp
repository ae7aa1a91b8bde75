#include "LogCapture.h"
#include "MessageBoxTestTools.h"
#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "app/runmodes/KelvoranFrontendMainRunnable.h"
#include "app/runmodes/KelvoranGuiRunModeFactory.h"
#include "app/runmodes/KelvoranMainRunnable.h"
#include "app/runmodes/RunModeServices.h"
#include "messaging/WebSocketTokenFile.h"
#include "openvpn/KelvoranAPIClientHandler.h"
#include "openvpn/events/HandlerList.h"
#include "os/linux/onTerminationSignal.h"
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
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <csignal>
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

QPushButton *button(KelvoranMessageBox *box, QMessageBox::StandardButton which)
{
    return qobject_cast<QPushButton *>(box->button(which));
}

} // namespace

// What the two run modes that show the GUI share: their web clients, built
// once against the provider lab, and the check of the settings file.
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
    // A settings file the user cannot write: the question, then the answer's
    // outcome; the caller goes on in every case.
    void configFileNotWritable_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("directoryWritable");
        QTest::addColumn<QString>("failureBox");
        QTest::addColumn<QString>("mode");

        QTest::newRow("no") << int(QMessageBox::No) << true << ""
                            << "0444";
        QTest::newRow("yes") << int(QMessageBox::Yes) << true << ""
                             << "0600";
        QTest::newRow("yes, directory not writable")
            << int(QMessageBox::Yes) << false << "The recovery process failed."
            << "0444";
    }

    void configFileNotWritable()
    {
        QFETCH(int, answer);
        QFETCH(bool, directoryWritable);
        QFETCH(QString, failureBox);
        QFETCH(QString, mode);

        const QString path = Settings().fileName();
        const QString directory = QFileInfo(path).absolutePath();
        QVERIFY(TestUser::own(path));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        if (!directoryWritable)
            QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0555), 0);
        const QByteArray content = TemporaryHome::readFile(path);
        QStringList shown;
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            LogCapture log(LogCapture::Forwarding::On);
            whenBoxShown([&](KelvoranMessageBox *box) {
                shown << box->text() + "|" + box->informativeText();
                if (!failureBox.isEmpty())
                    whenBoxShown(
                        [&](KelvoranMessageBox *second) {
                            shown << second->text();
                            XDriver::click(button(second, QMessageBox::Ok));
                        },
                        [](KelvoranMessageBox *second) {
                            return second->text() == "The recovery process failed.";
                        });
                XDriver::click(button(box, QMessageBox::StandardButton(answer)));
            });
            KelvoranMainRunnable::checkConfigFileWritable();
            const QString no = "Default action: the user will check the preference file permission";
            QCOMPARE(log.lines().count(no), answer == QMessageBox::No ? 1 : 0);
        }
        ::chmod(QFile::encodeName(directory).constData(), 0755);
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        QCOMPARE(QString::asprintf("%04o", status.st_mode & 07777), mode);
        QCOMPARE(status.st_uid, TestUser::uid());
        QCOMPARE(TemporaryHome::readFile(path), content);
        QStringList expected { "Kelvoran is not able to write its preferences.\nPlease check the "
                               "writable permissions of your config file:\n"
            + path + "|Do you want Kelvoran try to fix it?" };
        if (!failureBox.isEmpty())
            expected << failureBox;
        QCOMPARE(shown, expected);
        ::chmod(QFile::encodeName(path).constData(), 0600);
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
    std::unique_ptr<ProviderLab> m_provider;
};

KELVORAN_ROOT_TEST_MAIN(TestGuiRunModes)
#include "tst_guirunmodes.moc"
