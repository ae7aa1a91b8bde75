#include "ProcessMappings.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "XDriver.h"

#include <QProcess>

using kelvoran::test::ProcessMappings;
using kelvoran::test::XDriver;

namespace {

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "SUDO_UID", "SUDO_GID", "PKEXEC_UID" })
        environment.remove(name);
    return environment;
}

} // namespace

// How the process entry ends the program when a run mode throws, on a real X
// server: a critical box for the unexpected, nothing for an orderly quit.
class FatalErrorTest : public QObject {
    Q_OBJECT

private slots:
    void quitEndsWithItsCodeAndNoBox()
    {
        QProcess program;
        program.setProcessEnvironment(childEnvironment());
        program.start(FATAL_ERROR_PROGRAM, { "quit" });
        // A box would wait for an answer that never comes.
        QVERIFY(program.waitForFinished(kelvoran::test::scaled(60000)));
        QCOMPARE(program.exitCode(), 7);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains("Quitting application with exit code: 7  and reason:  "
                                 "\"Another instance runs\""),
            qPrintable(errors));
    }

    void unexpectedExceptionShowsOneCriticalBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logLine");

        QTest::newRow("run-mode failure carrying its own code")
            << "runnable"
            << "Caught unexpected exception of type \"RunnableException\" with message:  "
               "\"Error: client negotiation failed. Please check the log for more details\"";
        QTest::newRow("any standard exception")
            << "standard"
            << "Caught unexpected exception of type \"std::runtime_error\" with message:  "
               "\"Could not listen on port 8080 (\u00fc)\"";
    }

    void unexpectedExceptionShowsOneCriticalBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, logLine);

        QProcess program;
        program.setProcessEnvironment(childEnvironment());
        program.start(FATAL_ERROR_PROGRAM, { kind });
        QVERIFY(program.waitForStarted(kelvoran::test::scaled(30000)));
        QList<WId> windows;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(windows = XDriver::windowsOfProcess(program.processId())).isEmpty(), 60000);
        QCOMPARE(windows.size(), 1);
        QCOMPARE(XDriver::windowName(windows.first()), QString("Kelvoran"));
        QCOMPARE(program.state(), QProcess::Running); // waiting for the answer
        // A widget window is drawn in plain raster: no OpenGL driver comes in
        // for it, though the X server offers GLX.
        const QStringList mapped = ProcessMappings::files(program.processId());
        QVERIFY(!mapped.filter("libQt5Widgets").isEmpty());
        const QStringList drivers = ProcessMappings::openGlDrivers(mapped);
        QVERIFY2(drivers.isEmpty(), qPrintable(drivers.join(' ')));
        QImage shown;
        KELVORAN_GRAB_WINDOW(shown, windows.first(), "classic", "critical");

        // No window manager runs: give the box the keyboard, then press Return.
        QVERIFY(XDriver::focus(windows.first()));
        QVERIFY(XDriver::key("Return"));
        // A quick program may have ended, and been seen to, while the key went.
        QVERIFY(program.state() == QProcess::NotRunning
            || program.waitForFinished(kelvoran::test::scaled(60000)));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(program.exitCode() == 1, qPrintable(errors));
        QVERIFY2(errors.contains(logLine), qPrintable(errors));
        // Unwinding deleted the run mode before the handler ran.
        QVERIFY(errors.indexOf("throwing run mode deleted") >= 0);
        QVERIFY(errors.indexOf("throwing run mode deleted") < errors.indexOf(logLine));
    }
};

KELVORAN_TEST_MAIN(FatalErrorTest)
#include "tst_fatalerror.moc"
