#include "TestMain.h"

#include <QProcess>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void helpPrintsUsageAndExitsZero()
    {
        QProcess process;
        process.start(KELVORAN_BINARY, {"--help"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardOutput().contains("Usage:"));
    }
};

KELVORAN_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
