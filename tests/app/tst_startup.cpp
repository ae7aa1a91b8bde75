#include "TestMain.h"

#include <QProcess>
#include <QSettings>

using kelvoran::test::TemporaryHome;

namespace {

struct Run {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs the real program as the test runs it (root, no invoking user named,
// so nothing is dropped) in the current HOME and XDG directories. As root the
// test runs in its own network and mount namespace, so that no run mode can
// reach the machine's network settings.
Run runKelvoran(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "SUDO_UID", "SUDO_GID", "PKEXEC_UID" })
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KELVORAN_BINARY, arguments);
    Run run;
    // The clean-up run mode runs dozens of iptables checks: slow on a loaded machine.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QVariant preference(const TemporaryHome &home, const QString &key)
{
    QSettings settings(home.settingsFilePath(), QSettings::IniFormat);
    return settings.value("preferences/" + key);
}

void writePreferences(const TemporaryHome &home, const QVariantMap &values)
{
    QSettings settings(home.settingsFilePath(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

const QString guiHelp = "Options are: "
                        "\n\tdisableOpenGL: disable OpenGL"
                        "\n\tenableOpenGL: enable OpenGL"
                        "\n\tenableAccessibility: enable Accessibility"
                        "\n\tdisableAccessibility: disable Accessibility"
                        "\n\tenableHighDpi: Enable high DPI"
                        "\n\tdisableHighDpi: Disable high DPI"
                        "\n\t";

} // namespace

// The program as a user starts it: exit codes, what it prints, what it writes.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QString>("standardError");

        const QString bothOptions = "Invalid argument. Both options, --service-address and "
                                    "--service-port, are required for connecting to the backend.";
        const QString invalidPort = "Invalid argument. The specified port is invalid: ";

        QTest::newRow("help") << QStringList { "--help" } << 0 << "Usage:"
                              << "";
        QTest::newRow("help shows the settings words")
            << QStringList { "--help" } << 0 << "--settings <rewrite|reset>"
            << "";
        QTest::newRow("unknown option") << QStringList { "--bogus" } << 1 << ""
                                        << "Unknown option 'bogus'.";
        QTest::newRow("unknown option beats library-test")
            << QStringList { "--library-test", "--bogus" } << 1 << ""
            << "Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList { "--ping" } << 1 << ""
                                       << "Missing value after '--ping'.";
        QTest::newRow("service-port alone")
            << QStringList { "--service-port", "8080" } << 1 << "" << bothOptions;
        QTest::newRow("service port 0")
            << QStringList { "--service-address", "127.0.0.1", "--service-port", "0" } << 1 << ""
            << invalidPort + "0";
        QTest::newRow("service port 65536")
            << QStringList { "--service-address", "127.0.0.1", "--service-port", "65536" } << 1
            << "" << invalidPort + "65536";
        QTest::newRow("websocket port 0")
            << QStringList { "--enable-websocket", "0" } << 1 << "" << invalidPort + "0";
        QTest::newRow("websocket port word")
            << QStringList { "--enable-websocket", "any" } << 1 << "" << invalidPort + "any";
        QTest::newRow("library-test") << QStringList { "--library-test" } << 0 << ""
                                      << "";
        QTest::newRow("library-test with other options") << QStringList { "--settings", "reset",
            "--library-test", "--ping", "-f", "--service-port", "0" }
                                                         << 0 << ""
                                                         << "";
        QTest::newRow("ping host that is an option") << QStringList { "--ping", "-c" } << 2 << ""
                                                     << "Not a host name or address: \"-c\"";
        QTest::newRow("unknown settings word")
            << QStringList { "--settings", "Reset" } << 2 << ""
            << "Unknown settings action \"Reset\". Valid actions are: rewrite|reset";
        QTest::newRow("unknown GUI settings word")
            << QStringList { "--guiSettingsUtility", "enablehighdpi" } << 2 << "" << guiHelp;
        // With nothing left over; tst_cleanup has the leftovers.
        QTest::newRow("clean-up run mode") << QStringList { "--cleanup" } << 0 << ""
                                           << "";
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, standardOutput);
        QFETCH(QString, standardError);

        // The clean-up acts on the network: only in the test's namespaces.
        if (arguments.contains("--cleanup"))
            KELVORAN_REQUIRE_SANDBOX();
        TemporaryHome home;
        const Run run = runKelvoran(arguments);
        QVERIFY2(run.standardOutput.contains(standardOutput), qPrintable(run.standardOutput));
        QVERIFY2(run.standardError.contains(standardError), qPrintable(run.standardError));
        QCOMPARE(run.exitCode, exitCode);
    }

    void guiSettingsWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("value");

        QTest::newRow("disableOpenGL") << "disableOpenGL"
                                       << "windowsOpenGLSupported" << false;
        QTest::newRow("enableOpenGL") << "enableOpenGL"
                                      << "windowsOpenGLSupported" << true;
        QTest::newRow("enableAccessibility") << "enableAccessibility"
                                             << "accessibility-enabled" << true;
        QTest::newRow("disableAccessibility") << "disableAccessibility"
                                              << "accessibility-enabled" << false;
        QTest::newRow("enableHighDpi") << "enableHighDpi"
                                       << "pixel-ratio-toggle" << true;
        QTest::newRow("disableHighDpi") << "disableHighDpi"
                                        << "pixel-ratio-toggle" << false;
    }

    void guiSettingsWords()
    {
        QFETCH(QString, word);
        QFETCH(QString, key);
        QFETCH(bool, value);

        TemporaryHome home;
        writePreferences(home, { { "preferences/" + key, !value }, { "preferences/other", 7 } });
        const Run run = runKelvoran({ "--guiSettingsUtility", word });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.standardOutput, QString());
        QCOMPARE(preference(home, key).toBool(), value);
        QCOMPARE(preference(home, "other").toInt(), 7);
    }

    void guiSettingsHelpWritesNothing_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardOutput");

        QTest::newRow("help") << "help" << 0 << guiHelp + "\n";
        QTest::newRow("word in the wrong case") << "enablehighdpi" << 2 << "";
        QTest::newRow("help in the wrong case") << "Help" << 2 << "";
    }

    void guiSettingsHelpWritesNothing()
    {
        QFETCH(QString, word);
        QFETCH(int, exitCode);
        QFETCH(QString, standardOutput);

        TemporaryHome home;
        writePreferences(home, { { "preferences/pixel-ratio-toggle", true } });
        const QByteArray before = home.readSettingsFile();
        const Run run = runKelvoran({ "--guiSettingsUtility", word });
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.standardOutput, standardOutput);
        QCOMPARE(home.readSettingsFile(), before);
    }

    void settingsRewriteKeepsTheFile()
    {
        TemporaryHome home;
        writePreferences(
            home, { { "preferences/pixel-ratio-toggle", true }, { "settingVersion", 4 } });
        const QByteArray before = home.readSettingsFile();
        QCOMPARE(runKelvoran({ "--settings", "rewrite" }).exitCode, 0);
        QCOMPARE(home.readSettingsFile(), before);
    }

    void settingsResetClearsPreferencesOnly()
    {
        TemporaryHome home;
        writePreferences(
            home, { { "preferences/pixel-ratio-toggle", true }, { "settingVersion", 4 } });
        QCOMPARE(runKelvoran({ "--settings", "reset" }).exitCode, 0);
        QVERIFY(!preference(home, "pixel-ratio-toggle").isValid());
        QCOMPARE(QSettings(home.settingsFilePath(), QSettings::IniFormat).value("settingVersion"),
            QVariant("4"));
    }

    void logDestinationFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("inLogFile");
        QTest::addColumn<bool>("onStandardError");

        QTest::newRow("File") << "File" << true << false;
        QTest::newRow("StdErr") << "StdErr" << false << true;
        QTest::newRow("None") << "None" << false << false;
        QTest::newRow("absent") << "" << false << false;
        QTest::newRow("unknown name") << "file" << false << false;
    }

    void logDestinationFollowsTheSetting()
    {
        QFETCH(QString, option);
        QFETCH(bool, inLogFile);
        QFETCH(bool, onStandardError);

        TemporaryHome home;
        if (!option.isEmpty())
            writePreferences(home, { { "preferences/logHandlerOption", option } });
        const Run run = runKelvoran({ "--library-test" });
        QCOMPARE(run.exitCode, 0);

        const QByteArray logFile
            = TemporaryHome::readFile(home.dataDir() + "/DravimondLLC/Kelvoran/logs/log_0.txt");
        const QString libraryTestLine = "\"Try to run Kelvoran\"";
        QCOMPARE(logFile.contains(libraryTestLine.toUtf8()), inLogFile);
        QCOMPARE(run.standardError.contains(libraryTestLine), onStandardError);

        const QString nullNotice = "NullMessageHandler: no log supported";
        const bool silenced = !inLogFile && !onStandardError;
        QCOMPARE(run.standardError.count(nullNotice), silenced ? 1 : 0);
        if (silenced) // and nothing after it
            QVERIFY2(
                run.standardError.trimmed().endsWith(nullNotice), qPrintable(run.standardError));
    }
};

KELVORAN_ROOT_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
