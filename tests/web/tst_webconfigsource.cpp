/*
 * Runs update checks of WebConfigSource against a lab update service and compares requests, log
 * lines, settings and signals with what each row expects. The lab is started once and shared, so
 * init() puts faults, published bundle, installed files and settings back to a known state and
 * builds a fresh source for each test. A check fetches the index first and then, if its version
 * calls for it, the archive, which ConfigZip verifies and installs. The tests wait for a log line
 * or signal that ends the check, then count requests relative to the number seen before it.
 */
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TransportLab.h"
#include "web/ConfigZip.h"
#include "web/WebConfigSource.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QStandardPaths>
#include <functional>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::ProviderBundle;
using kelvoran::test::ProviderFault;
using kelvoran::test::ProviderLab;
using kelvoran::test::TrustedWebLab;

namespace {

const QString indexPath = QStringLiteral("/Config/default.txt");
const QString archivePath = QStringLiteral("/config.zip");
// The index request must repeat this string unchanged in its User-Agent, so the pre-release and
// build parts have to survive SemanticVersion::fromString().
const QString ownVersion = QStringLiteral("v2.5.7-build.41.3+g3fa91c0");
// Above the built-in bundle's version, as every bundle the service offers.
const int served = 400;

QString configs()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/configs";
}

// A missing key gives an invalid QVariant, which toInt() turns into 0.
QVariant recorded(const QString &key)
{
    return QSettings().value("config/" + key);
}

void installOwnBundle(int version)
{
    // An empty zip archive is just its 22-byte end record: the four signature bytes and 18 zero
    // bytes.
    const QByteArray archive = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // The MD5 is taken from these same bytes, so the bundle passes the check in ConfigZip under
    // whatever version the caller names.
    ConfigZip(archive, QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex(), version)
        .execute();
}

// What a row sets up before the check: faults, a bundle, an installation.
using Setup = std::function<void(ProviderLab &)>;

} // namespace

// Lets QTest store a Setup in a data column. The macro specialises a Qt template and so has to
// stand outside the namespace.
Q_DECLARE_METATYPE(Setup)

// The update check against the provider lab's update service: what is
// fetched, what is installed and announced, and what is refused.
class TestWebConfigSource : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_web = std::make_unique<TrustedWebLab>();
        QVERIFY2(m_web->isUp(), qPrintable(m_web->failure()));
    }

    // cleanup() has already destroyed the source by now, so nothing here still uses the lab's
    // network manager.
    void cleanupTestCase() { m_web.reset(); }

    void init()
    {
        if (!m_web)
            return;
        QVERIFY(m_web->provider().clearFaults());
        QVERIFY(m_web->provider().publish(m_web->provider().bundle(), served));
        QDir(configs()).removeRecursively();
        // A record left behind would decide the next test: after the row that installs 401, the
        // 400 offered here would be refused as a downgrade.
        QSettings().remove("config");
        m_source = std::make_unique<WebConfigSource>(m_web->manager(), "KelvoranDesktop",
            SemanticVersion::fromString(ownVersion), ProviderLab::url(indexPath), 30000);
    }

    void cleanup()
    {
        m_source.reset();
        // Objects released with deleteLater() would otherwise wait for the event loop; this
        // destroys them before the next row starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void check_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("outcome"); // a log line that ends the check
        QTest::addColumn<int>("archives"); // archive requests sent
        QTest::addColumn<bool>("installed");
        // Expected once the index has been accepted, even if the archive then fails or is not
        // needed.
        QTest::addColumn<bool>("lastCheck");
        const auto fault = [](const QString &path, const ProviderFault &fault) {
            // Path and fault are captured by value, so a row keeps its size although the same
            // ProviderFault is changed for the rows after it.
            return Setup(
                [path, fault](ProviderLab &provider) { QVERIFY(provider.setFault(path, fault)); });
        };
        const QString installing = "ConfigZip/execute: configsDir=";
        const QString md5Failed = "ConfigZip/execute: MD5 check failed, keeping current config!";
        const QString indexFailed = "WebConfigSource/HandleConfigTxtReply: the request failed";
        const QString archiveFailed = "WebConfigSource/HandleConfigZipReply: the request failed";
        ProviderFault oversize;
        oversize.oversize = 998;
        QTest::newRow("nothing installed") << Setup() << installing << 1 << true << true;
        QTest::newRow("index of 998 bytes")
            << fault(indexPath, oversize) << installing << 1 << true << true;
        // One byte more than the row before moves the outcome from installed to a failed index
        // request, which pins the limit at 998 bytes.
        oversize.oversize = 999;
        QTest::newRow("index of 999 bytes")
            << fault(indexPath, oversize) << indexFailed << 0 << false << false;
        // Padded, the archive no longer has its MD5: processed, but not installed.
        oversize.oversize = 4999998;
        QTest::newRow("archive of 4999998 bytes")
            << fault(archivePath, oversize) << md5Failed << 1 << false << true;
        // At 4999998 bytes the body still reached the MD5 check; here the request itself fails, so
        // the different log line marks the limit.
        oversize.oversize = 4999999;
        QTest::newRow("archive of 4999999 bytes")
            << fault(archivePath, oversize) << archiveFailed << 1 << false << true;
        // 64 << 20 is 67108864 bytes. check() looks for this row by its name to test the early
        // close, so the two strings must stay equal.
        oversize.oversize = 64 << 20;
        QTest::newRow("archive of 64 MiB")
            << fault(archivePath, oversize) << archiveFailed << 1 << false << true;
        ProviderFault unsigned_;
        unsigned_.signature = "missing";
        QTest::newRow("unsigned index")
            << fault(indexPath, unsigned_) << indexFailed << 0 << false << false;
        // The fault covers the archive path alone, so the index is still accepted and the archive
        // is requested.
        QTest::newRow("unsigned archive")
            << fault(archivePath, unsigned_) << archiveFailed << 1 << false << true;
        QTest::newRow("wrong MD5") << Setup([](ProviderLab &provider) {
            QVERIFY(provider.publish(provider.bundle(), served, ProviderBundle::Damage::WrongMd5));
        }) << md5Failed << 1 << false
                                   << true;
        QTest::newRow("equal version installed")
            << Setup([](ProviderLab &) { installOwnBundle(served); })
            << "No new config.zip version available" << 0 << false << true;
        // The recorded version alone does not count as installed: with the directory gone, the
        // same version 400 is fetched again.
        QTest::newRow("equal version recorded, directory gone") << Setup([](ProviderLab &) {
            installOwnBundle(served);
            QDir(configs()).removeRecursively();
        }) << installing << 1 << true << true;
        QTest::newRow("newer version") << Setup([](ProviderLab &) { installOwnBundle(served - 1); })
                                       << installing << 1 << true << true;
        // No way back to an older bundle.
        QTest::newRow("below the built-in bundle") << Setup([](ProviderLab &provider) {
            QVERIFY(provider.publish(provider.bundle(), 377));
        }) << "refusing the downgrade" << 0 << false
                                                   << true;
        QTest::newRow("below a bundle installed before") << Setup([](ProviderLab &) {
            // The 400 on offer is above the 0 installed last but below the 401 installed before
            // it, so the highest version ever installed must be what counts.
            installOwnBundle(served + 1);
            installOwnBundle(0);
        }) << "refusing the downgrade" << 0 << false << true;
    }

    void check()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, outcome);
        QFETCH(int, archives);
        QFETCH(bool, installed);
        QFETCH(bool, lastCheck);
        // An empty Setup means no preparation; calling it would throw std::bad_function_call.
        if (setup)
            setup(m_web->provider());
        // Read after the setup, which may install a bundle itself; a check that installs nothing
        // must leave this value as it is.
        const QVariant versionBefore = recorded("version");
        // The capture starts after the setup because installOwnBundle() also runs ConfigZip, whose
        // log line could pass for the outcome of the check.
        LogCapture log(LogCapture::Forwarding::On);
        QSignalSpy news(m_source.get(), &WebConfigSource::newConfigWasDownloaded);
        const int indexes = m_web->provider().requests(indexPath).size();
        const int before = m_web->provider().requests(archivePath).size();
        m_source->checkForUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(outcome), 30000);
        QVERIFY(m_web->transport().settle());
        // Delivers what is still queued, so that a surplus signal is counted below.
        QCoreApplication::processEvents();

        const auto requests = m_web->provider().requests(indexPath);
        QCOMPARE(requests.size(), indexes + 1);
        QCOMPARE(requests.last().header("User-Agent"),
            "KelvoranDesktop/" + ownVersion.toUtf8() + " (Linux)");
        const auto fetched = m_web->provider().requests(archivePath);
        // The list also holds requests of earlier rows, so the header of the last one is compared
        // only if this row sent an archive request.
        QCOMPARE(fetched.size() - before, archives);
        if (archives)
            QCOMPARE(fetched.last().header("User-Agent"), QByteArray("KelvoranDesktop"));
        QCOMPARE(news.size(), installed ? 1 : 0);
        QCOMPARE(recorded("version").toInt(), installed ? served : versionBefore.toInt());
        QCOMPARE(recorded("last-check").isValid(), lastCheck);
        // The body is refused while it streams in, not after it all arrived.
        if (QByteArray(QTest::currentDataTag()) == "archive of 64 MiB") {
            // A quarter of the body is 16 MiB, well above the limit of 4999998 bytes, which leaves
            // room for data already buffered on the way when the client closes.
            QTRY_VERIFY_WITH_TIMEOUT(!m_web->provider().earlyCloses(archivePath).isEmpty(), 15000);
            const auto close = m_web->provider().earlyCloses(archivePath).last();
            QVERIFY2(close.sent < close.size / 4, qPrintable(QString::number(close.sent)));
        }
    }

    // A stalled request ends after its time-out, and the next check goes out.
    void stalledRequestEnds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("index") << indexPath;
        QTest::newRow("archive") << archivePath;
    }

    void stalledRequestEnds()
    {
        QFETCH(QString, path);
        ProviderFault hang;
        hang.hang = true;
        QVERIFY(m_web->provider().setFault(path, hang));
        m_source = std::make_unique<WebConfigSource>(m_web->manager(), "KelvoranDesktop",
            SemanticVersion::fromString(ownVersion), ProviderLab::url(indexPath), 10000);
        LogCapture log(LogCapture::Forwarding::On);
        const int before = m_web->provider().requests(indexPath).size();
        m_source->checkForUpdate();
        // This text is common to the index and the archive failure, so one wait serves both rows.
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains("the request failed"), 30000);
        QVERIFY(m_web->provider().clearFaults());
        QSignalSpy news(m_source.get(), &WebConfigSource::newConfigWasDownloaded);
        m_source->checkForUpdate();
        QVERIFY(news.wait(kelvoran::test::scaled(30000)));
        // Both checks must have asked for the index; a source still busy with the stalled request
        // would have refused the second and left the count at one.
        QCOMPARE(m_web->provider().requests(indexPath).size(), before + 2);
    }

    // A check while the archive streams in is refused and does not disturb it.
    void checkWhileOneRunsIsRefused()
    {
        ProviderFault slow;
        slow.dripMs = 2;
        QVERIFY(m_web->provider().setFault(archivePath, slow));
        LogCapture log(LogCapture::Forwarding::On);
        QSignalSpy news(m_source.get(), &WebConfigSource::newConfigWasDownloaded);
        const int before = m_web->provider().requests(indexPath).size();
        m_source->checkForUpdate();
        // Once the archive request has arrived, the slowed body keeps the download running, so the
        // second check falls inside it.
        QVERIFY(m_web->provider().waitForRequests(archivePath, 1, 30000));
        m_source->checkForUpdate();
        // Tested without waiting, as the refusal has to be logged within checkForUpdate() itself.
        QVERIFY(log.text().contains("A download is already in progress, aborting!"));
        QVERIFY(news.wait(kelvoran::test::scaled(60000)));
        QCOMPARE(m_web->provider().requests(indexPath).size(), before + 1);
        QCOMPARE(recorded("version").toInt(), served);
    }

private:
    std::unique_ptr<TrustedWebLab> m_web;
    // Declared after m_web and so destroyed before it, since the source works with the lab's
    // network manager.
    std::unique_ptr<WebConfigSource> m_source;
};

KELVORAN_ROOT_TEST_MAIN(TestWebConfigSource)
#include "tst_webconfigsource.moc"
