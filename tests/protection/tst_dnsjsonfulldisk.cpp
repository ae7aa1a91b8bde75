#include "protection/DnsJson.h"

#include "LogCapture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <cstring>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;

// A cache write that runs out of space must leave the old cache whole: the
// cache directory is a tiny file system mounted inside the test's own mount
// namespace.
class DnsJsonFullDiskTest : public QObject {
    Q_OBJECT

    QString m_cacheDir;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY(QDir().mkpath(m_cacheDir));
        QCOMPARE(NamespaceSandbox::run(
                     "mount", { "-t", "tmpfs", "-o", "size=8k", "kelvoran-full", m_cacheDir }),
            0);
    }

    void cleanupTestCase()
    {
        if (!m_cacheDir.isEmpty())
            NamespaceSandbox::run("umount", { m_cacheDir });
    }

    void shortWriteKeepsTheOldCache()
    {
        QJsonObject old;
        DnsJson::updateHost(old, "a.kelvoran.net", { QHostAddress("192.0.2.1") });
        DnsJson::saveLocal(old);
        QCOMPARE(DnsJson::loadLocal(), old);

        QJsonObject large = old;
        for (int i = 0; i < 1000; ++i)
            DnsJson::updateHost(large, QString("host%1.kelvoran.net").arg(i),
                { QHostAddress("2001:db8::1"), QHostAddress("2001:db8::2") });
        QVERIFY(DnsJson::toBytes(large).size() > 8 * 1024);

        LogCapture log;
        DnsJson::saveLocal(large);
        const QRegularExpression message("^DnsJson: Can not open "
            + QRegularExpression::escape(m_cacheDir)
            + "/\\.dns_local\\.json\\.[0-9a-z]+ in Write mode, IPs can not be refreshed$");
        QVERIFY2(log.lines().indexOf(message) >= 0, qPrintable(log.text()));
        // The reason comes along.
        QVERIFY2(log.text().contains(": " + QString::fromLocal8Bit(std::strerror(ENOSPC))),
            qPrintable(log.text()));
        QCOMPARE(DnsJson::loadLocal(), old);
        // The failed write took its temporary file with it.
        QCOMPARE(QDir(m_cacheDir).entryList(QDir::Files | QDir::Hidden),
            QStringList { "dns_local.json" });
    }
};

KELVORAN_ROOT_TEST_MAIN(DnsJsonFullDiskTest)
#include "tst_dnsjsonfulldisk.moc"
