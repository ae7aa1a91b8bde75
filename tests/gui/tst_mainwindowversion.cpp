/*
 * Opens two QmlMainWindow objects that share one LifeCycleClient and counts the version requests
 * that reach the lab's provider. The lab is started in initTestCase, and the test builds both web
 * clients on its network manager. The shared client's updateAvailable signal marks the end of a
 * window's round; only then are the provider's request list and, at the end, the models of the
 * windows read.
 */
#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "TransportLab.h"

#include "settings/UserStatistics.h"
#include "shell/QmlMainModel.h"
#include "shell/QmlMainWindow.h"
#include "shell/QmlMainWindowController.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"

#include <QTemporaryDir>
#include <memory>

using namespace kelvoran::test;

namespace {

const QString versionPath = QStringLiteral("/lifecycle/versions/current/Linux");

} // namespace

// Every main window asks the provider lab's version service once; the
// service's offer reaches the window's update bar.
class TestMainWindowVersion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_web = std::make_unique<TrustedWebLab>();
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
    }

    void cleanupTestCase() { m_web.reset(); }

    void eachWindowAsksOnce()
    {
        ProviderLab &provider = m_web->provider();
        LifeCycleClient versionClient(m_web->manager(), "KelvoranDesktop", SemanticVersion(1, 0, 0),
            ProviderLab::url("/lifecycle/"), provider.settings().checksumKey, QString(), nullptr,
            m_buildDirectory.path());
        KelvoranAPIClient apiClient(QString(), m_web->manager(), "KelvoranDesktop", "1.0.0");
        QSignalSpy offers(&versionClient, &LifeCycleClient::updateAvailable);
        NullOsAbstraction os;
        UserStatistics::Map statistics;
        RecordingBackend backend;
        // The provider may already hold requests, so the checks count from here: with 0 before,
        // the first window makes it 1 and the second 2.
        const int before = provider.requests(versionPath).size();

        // Declared last and so destroyed first: the windows hold pointers to the clients, backend
        // and statistics above.
        std::vector<std::unique_ptr<QmlMainWindow>> windows;
        for (int count = 1; count <= 2; ++count) {
            windows.push_back(std::make_unique<QmlMainWindow>(&os, &statistics, &backend,
                &apiClient, &versionClient, "https://support.lab.example/whatsmyip",
                "https://support.lab.example/password", "v1.0.0"));
            QVERIFY(offers.wait(kelvoran::test::scaled(30000)));
            QVERIFY(m_web->transport().settle());
            QCOMPARE(provider.requests(versionPath).size(), before + count);
        }

        // No window asks again later.
        QVERIFY(!offers.wait(kelvoran::test::scaled(5000)));
        // Lets open traffic finish, so that a late request would still be in the count compared
        // next.
        QVERIFY(m_web->transport().settle());
        QCOMPARE(provider.requests(versionPath).size(), before + 2);

        // The offer reached every window that was there to hear it.
        const QString link = "href=\"https://" + NetworkLab::webHost() + "/download\"";
        for (const auto &window : windows) {
            const QmlMainModel &model = *window->controller()->mainModel();
            QVERIFY(model.updateAvailable());
            QVERIFY2(model.updateText().contains(link), qPrintable(model.updateText()));
        }
    }

private:
    // A pointer, so that the lab starts after the sandbox check and ends in cleanupTestCase.
    std::unique_ptr<TrustedWebLab> m_web;
    QTemporaryDir m_buildDirectory;
};

KELVORAN_ROOT_TEST_MAIN(TestMainWindowVersion)
#include "tst_mainwindowversion.moc"
