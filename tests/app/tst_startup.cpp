#include "SmallTmpfs.h"
#include "TestMain.h"
#include "TestUser.h"
#include "XServer.h"
#include "mayRaiseHardLimits.h"

#include "settings/BackendSettings.h"
#include "settings/LogHandlerOption.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using kelvoran::test::SmallTmpfs;
using kelvoran::test::TemporaryHome;
using kelvoran::test::XServer;

namespace {

struct Run {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Starts the real program as the test runs it (root, no invoking user named,
// so nothing is dropped) in the current HOME and XDG directories. As root the
// test runs in its own network and mount namespace, so that no run mode can
// reach the machine's network settings.
std::unique_ptr<QProcess> startKelvoran(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "SUDO_UID", "SUDO_GID", "PKEXEC_UID" })
        environment.remove(name);
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(KELVORAN_BINARY, arguments);
    return process;
}

Run finish(QProcess &process)
{
    Run run;
    // The clean-up run mode runs dozens of iptables checks: slow on a loaded machine.
    if (!process.waitForFinished(kelvoran::test::scaled(120000))
        || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run runKelvoran(const QStringList &arguments)
{
    return finish(*startKelvoran(arguments));
}

// As from a console, over ssh or after logout: nothing but the temporary
// home's directories (and the sanitizer's options) in the environment, no
// display, no session type and no Qt platform chosen. variables ("NAME=value")
// add to it, such as a DISPLAY that names an X server that has gone.
Run runKelvoranWithoutDisplay(const QStringList &arguments, const QStringList &variables = {})
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : system.keys()) {
        if ((name.startsWith("XDG_") && name != "XDG_SESSION_TYPE") || name == "HOME"
            || name.endsWith("SAN_OPTIONS"))
            environment.insert(name, system.value(name));
    }
    for (const QString &variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KELVORAN_BINARY, arguments);
    Run run = finish(process);
    if (process.exitStatus() == QProcess::CrashExit)
        run.standardError = "crashed: " + QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Many starts of the sanitizer binary that share nothing, all at once: each
// takes seconds on a loaded machine, one after the other they outlast Qt
// Test's limit for a function. Each runs in a private home of its own.
class ParallelRuns {
public:
    ParallelRuns() = default;
    ParallelRuns(const ParallelRuns &) = delete;
    ParallelRuns &operator=(const ParallelRuns &) = delete;
    ~ParallelRuns()
    {
        for (auto &started : m_processes) {
            started.second->kill();
            started.second->waitForFinished(kelvoran::test::scaled(5000));
        }
        m_processes.clear();
        // Each home restores the variables it found: the last made goes first.
        while (!m_homes.empty())
            m_homes.pop_back();
    }

    // prepare gets the home before the program starts.
    void start(const QString &key, const QStringList &arguments,
        const std::function<void(const TemporaryHome &)> &prepare = {})
    {
        m_homes.push_back(std::make_unique<TemporaryHome>());
        m_homeOf[key] = m_homes.back().get();
        if (prepare)
            prepare(*m_homes.back());
        m_processes[key] = startKelvoran(arguments);
    }
    bool has(const QString &key) const { return m_processes.count(key) != 0; }
    Run result(const QString &key) { return finish(*m_processes.at(key)); }
    const TemporaryHome &home(const QString &key) const { return *m_homeOf.at(key); }

private:
    std::vector<std::unique_ptr<TemporaryHome>> m_homes;
    std::map<QString, TemporaryHome *> m_homeOf;
    std::map<QString, std::unique_ptr<QProcess>> m_processes;
};

// Every entry under the directory with its kind, mode and content.
QString treeOf(const QString &directory)
{
    QStringList entries;
    QDirIterator it(directory,
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString kind = entry.isSymLink() ? "link to " + entry.symLinkTarget()
            : entry.isDir()                    ? QStringLiteral("directory")
                            : QString::fromUtf8(TemporaryHome::readFile(entry.filePath()));
        entries << QStringLiteral("%1 %2 %3")
                       .arg(entry.filePath().mid(directory.size()))
                       .arg(int(entry.permissions()), 0, 16)
                       .arg(kind);
    }
    entries.sort();
    return entries.join('\n');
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

struct ExitCodeRow {
    const char *name;
    QStringList arguments;
    int exitCode;
    QString standardOutput;
    QString standardError;
    // The user's record names a private directory in /tmp that is gone, as
    // after a restart.
    bool staleRecord = false;
};

// A directory of the kind the program makes, which a restart took away.
const QString goneDirectory = QStringLiteral("/tmp/Kelvoran-G0neAw");

QString privateDirectoryRecord(const TemporaryHome &home)
{
    return home.configDir() + "/DravimondLLC/Kelvoran-private-directory";
}

void writeStaleRecord(const TemporaryHome &home)
{
    QDir().mkpath(QFileInfo(privateDirectoryRecord(home)).path());
    QFile record(privateDirectoryRecord(home));
    if (record.open(QIODevice::WriteOnly))
        record.write(goneDirectory.toUtf8() + '\n');
}

const QList<ExitCodeRow> &exitCodeRows()
{
    const QString bothOptions = "Invalid argument. Both options, --service-address and "
                                "--service-port, are required for connecting to the backend.";
    const QString invalidPort = "Invalid argument. The specified port is invalid: ";
    static const QList<ExitCodeRow> rows {
        { "help", { "--help" }, 0, "Usage:", "" },
        { "help shows the settings words", { "--help" }, 0, "--settings <rewrite|reset>", "" },
        { "unknown option", { "--bogus" }, 1, "", "Unknown option 'bogus'." },
        { "unknown option beats library-test", { "--library-test", "--bogus" }, 1, "",
            "Unknown option 'bogus'." },
        { "missing value", { "--ping" }, 1, "", "Missing value after '--ping'." },
        { "service-port alone", { "--service-port", "8080" }, 1, "", bothOptions },
        { "service port 0", { "--service-address", "127.0.0.1", "--service-port", "0" }, 1, "",
            invalidPort + "0" },
        { "service port 65536", { "--service-address", "127.0.0.1", "--service-port", "65536" }, 1,
            "", invalidPort + "65536" },
        { "websocket port 0", { "--enable-websocket", "0" }, 1, "", invalidPort + "0" },
        { "websocket port word", { "--enable-websocket", "any" }, 1, "", invalidPort + "any" },
        { "library-test", { "--library-test" }, 0, "", "" },
        { "library-test with other options",
            { "--settings", "reset", "--library-test", "--ping", "-f", "--service-port", "0" }, 0,
            "", "" },
        { "ping host that is an option", { "--ping", "-c" }, 2, "",
            "Not a host name or address: \"-c\"" },
        // The check measures IPv4 alone.
        { "ping an IPv6 address", { "--ping", "::1" }, 1, "", "No answer from \"::1\"." },
        { "unknown settings word", { "--settings", "Reset" }, 2, "",
            "Unknown settings action \"Reset\". Valid actions are: rewrite|reset" },
        { "unknown GUI settings word", { "--guiSettingsUtility", "enablehighdpi" }, 2, "",
            guiHelp },
        // With nothing left over; tst_cleanup has the leftovers.
        { "clean-up run mode", { "--cleanup" }, 0, "", "" },
        // Nothing is wrong, so nothing is said, and no directory is made.
        { "clean-up after a restart emptied /tmp", { "--cleanup" }, 0, "", "", true },
    };
    return rows;
}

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
        QTest::addColumn<bool>("staleRecord");
        for (const ExitCodeRow &row : exitCodeRows())
            QTest::newRow(row.name) << row.arguments << row.exitCode << row.standardOutput
                                    << row.standardError << row.staleRecord;
    }

    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, standardOutput);
        QFETCH(QString, standardError);
        QFETCH(bool, staleRecord);

        const bool cleanUp = arguments.contains("--cleanup");
        // The clean-up acts on the network: only in the test's namespaces.
        if (cleanUp)
            KELVORAN_REQUIRE_SANDBOX();
        // Root's own runtime directory would take the record's place.
        if (staleRecord && QFileInfo::exists("/run/user/0"))
            QSKIP("root has a runtime directory here, so the record is not read");
        if (!m_exitCodeRuns) {
            m_exitCodeRuns = std::make_unique<ParallelRuns>();
            for (const ExitCodeRow &row : exitCodeRows()) {
                if (!row.arguments.contains("--cleanup"))
                    m_exitCodeRuns->start(row.name, row.arguments);
            }
        }
        // Each clean-up holds the machine lock while it runs: one at a time.
        if (cleanUp)
            m_exitCodeRuns->start(QTest::currentDataTag(), arguments,
                staleRecord ? writeStaleRecord : std::function<void(const TemporaryHome &)>());
        const Run run = m_exitCodeRuns->result(QTest::currentDataTag());
        QVERIFY2(run.standardOutput.contains(standardOutput), qPrintable(run.standardOutput));
        // Nothing but what the person at the terminal should read: where
        // a row expects nothing, nothing comes, the start's own notes none.
        if (standardError.isEmpty())
            QCOMPARE(run.standardError, QString());
        QVERIFY2(run.standardError.contains(standardError), qPrintable(run.standardError));
        QCOMPARE(run.exitCode, exitCode);
        if (staleRecord)
            QCOMPARE(TemporaryHome::readFile(
                         privateDirectoryRecord(m_exitCodeRuns->home(QTest::currentDataTag()))),
                goneDirectory.toUtf8() + '\n');
    }

    void cleanupTestCase() { m_exitCodeRuns.reset(); }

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

    // A hand-edited line the client cannot read is kept, and its open quote
    // ends before the lines written after it: here the last line of a
    // section that the client writes before "preferences". Read as the next
    // start reads it, and as Qt's own reader does, the kill switch is still
    // on; a second run that changes nothing leaves the file as it was.
    void unreadableLastLineTakesNoSetting()
    {
        TemporaryHome home;
        QVERIFY(QDir().mkpath(QFileInfo(home.settingsFilePath()).path()));
        const QByteArray kept = "v=@Variant(\")";
        {
            QFile file(home.settingsFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[preferences]\nblock-internet-when-not-connected=true\n[connect]\n" + kept);
        }
        QByteArray first;
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runKelvoran({ "--guiSettingsUtility", "enableHighDpi" }).exitCode, 0);
            const QByteArray written = home.readSettingsFile();
            QVERIFY2(written.contains(kept), written.constData());
            // Copies, which no settings object of this process has read.
            const QString ours = home.path() + QStringLiteral("/ours-%1.conf").arg(run);
            const QString qts = home.path() + QStringLiteral("/qts-%1.conf").arg(run);
            QVERIFY(QFile::copy(home.settingsFilePath(), ours));
            QVERIFY(QFile::copy(home.settingsFilePath(), qts));
            QVERIFY(BackendSettings(ours).blockInternetWhenNotConnected());
            QSettings qt(qts, QSettings::IniFormat);
            QCOMPARE(qt.value("preferences/block-internet-when-not-connected").toString(), "true");
            QCOMPARE(qt.value("preferences/pixel-ratio-toggle").toString(), "true");
            if (run == 0)
                first = written;
            else
                QCOMPARE(written, first);
        }
    }

    void runsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("standardError");

        const QStringList xGone { "DISPLAY=:97" };
        const QString noDisplay = "No display: Kelvoran needs an X11 or Wayland session; ";
        const QStringList window;
        const QStringList frontendOnly { "--service-address", "127.0.0.1", "--service-port", "9" };
        QTest::newRow("library-test")
            << QStringList { "--library-test" } << QStringList() << 0 << "";
        QTest::newRow("settings") << QStringList { "--settings", "rewrite" } << QStringList() << 0
                                  << "";
        QTest::newRow("ping") << QStringList { "--ping", "127.0.0.1" } << QStringList() << 0 << "";
        QTest::newRow("GUI settings")
            << QStringList { "--guiSettingsUtility", "enableHighDpi" } << QStringList() << 0 << "";
        QTest::newRow("help") << QStringList { "--help" } << QStringList() << 0 << "";
        QTest::newRow("help-all") << QStringList { "--help-all" } << QStringList() << 0 << "";
        QTest::newRow("version") << QStringList { "--version" } << QStringList() << 0 << "";
        QTest::newRow("unknown option")
            << QStringList { "--bogus" } << QStringList() << 1 << "Unknown option 'bogus'.";
        QTest::newRow("invalid port")
            << QStringList { "--enable-websocket", "any" } << QStringList() << 1
            << "Invalid argument. The specified port is invalid: any";
        QTest::newRow("clean-up") << QStringList { "--cleanup" } << QStringList() << 0 << "";
        QTest::newRow("clean-up, X server gone") << QStringList { "--cleanup" } << xGone << 0 << "";
        QTest::newRow("settings, X server gone")
            << QStringList { "--settings", "rewrite" } << xGone << 0 << "";
        QTest::newRow("help, X server gone") << QStringList { "--help" } << xGone << 0 << "";
        QTest::newRow("default run mode")
            << window << QStringList() << 1 << noDisplay + "DISPLAY is not set";
        QTest::newRow("frontend-only run mode")
            << frontendOnly << QStringList() << 1 << noDisplay + "DISPLAY is not set";
        QTest::newRow("default run mode, X server gone")
            << window << xGone << 1 << noDisplay + "cannot open display :97";
        QTest::newRow("frontend-only run mode, X server gone")
            << frontendOnly << xGone << 1 << noDisplay + "cannot open display :97";
        // The home's runtime directory holds no compositor's socket.
        QTest::newRow("default run mode, Wayland display gone")
            << window << QStringList { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-7" } << 1
            << noDisplay + "cannot connect to the Wayland display wayland-7";
        QTest::newRow("default run mode, Wayland session, neither display")
            << window << QStringList { "XDG_SESSION_TYPE=wayland" } << 1
            << noDisplay + "cannot connect to the Wayland display wayland-0; DISPLAY is not set";
        QTest::newRow("default run mode, a Wayland display named outside a Wayland session")
            << window << QStringList { "WAYLAND_DISPLAY=wayland-7" } << 1
            << noDisplay
                + "DISPLAY is not set; WAYLAND_DISPLAY is set, but Wayland is tried only in a "
                  "Wayland session (XDG_SESSION_TYPE=wayland) or where QT_QPA_PLATFORM names it";
    }

    // The modes that show no window get no window system: the clean-up must
    // run from a console and after the X server has gone at logout. Those
    // that show one say in one line why the window cannot open where no
    // window system answers, and end with 1, by no signal: Qt would abort.
    void runsWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, variables);
        QFETCH(int, exitCode);
        QFETCH(QString, standardError);

        if (arguments.contains("--cleanup"))
            KELVORAN_REQUIRE_SANDBOX();
        TemporaryHome home;
        writePreferences(home, { { "preferences/pixel-ratio-toggle", false } });
        const Run run = runKelvoranWithoutDisplay(arguments, variables);
        QVERIFY2(run.standardError.contains(standardError), qPrintable(run.standardError));
        QVERIFY2(!run.standardError.contains("could not connect to display"),
            qPrintable(run.standardError));
        QCOMPARE(run.exitCode, exitCode);
        // The one line alone, where the log is off.
        if (standardError.startsWith("No display: "))
            QCOMPARE(run.standardError, standardError + '\n');
    }

    // Where the log goes to a file, the line goes there too.
    void noDisplayIsLogged()
    {
        TemporaryHome home;
        writePreferences(home, { { "preferences/logHandlerOption", "File" } });
        const QString line
            = "No display: Kelvoran needs an X11 or Wayland session; cannot open display :97";
        const Run run = runKelvoranWithoutDisplay({}, { "DISPLAY=:97" });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.standardError.split('\n').count(line), 1);
        const QByteArray log
            = TemporaryHome::readFile(home.dataDir() + "/DravimondLLC/Kelvoran/logs/log_0.txt");
        QVERIFY2(log.contains("W] " + line.toUtf8() + '\n'), log.constData());
    }

    // Printing the help, the version, a parse error, a refused value or a
    // run mode's list of words reads and writes nothing of the user's: the
    // home is as it was to the byte, whether it is fresh or its settings send
    // the log to a file.
    void printingWritesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("logToFile");
        QTest::addColumn<int>("exitCode");
        const struct {
            const char *name;
            QStringList arguments;
            int exitCode;
        } runs[] { { "help", { "--help" }, 0 }, { "version", { "--version" }, 0 },
            { "unknown option", { "--bogus" }, 1 }, { "missing value", { "--ping" }, 1 },
            { "host the ping refuses", { "--ping", "-c1" }, 2 },
            { "empty host", { "--ping", "" }, 2 }, { "Qt's option", { "-platform", "xcb" }, 1 },
            { "settings word it does not take", { "--settings", "bogus" }, 2 },
            { "GUI settings' word it does not take", { "--guiSettingsUtility", "nonsense" }, 2 },
            { "GUI settings' words", { "--guiSettingsUtility", "help" }, 0 },
            { "service port 0", { "--service-address", "127.0.0.1", "--service-port", "0" }, 1 },
            { "service port without the address", { "--service-port", "0" }, 1 },
            { "WebSocket port 0", { "--enable-websocket", "0" }, 1 } };
        for (const auto &run : runs) {
            QTest::newRow(run.name) << run.arguments << false << run.exitCode;
            QTest::newRow(qPrintable(QString(run.name) + ", log to a file"))
                << run.arguments << true << run.exitCode;
        }
    }

    void printingWritesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, logToFile);
        QFETCH(int, exitCode);
        TemporaryHome home;
        if (logToFile)
            writePreferences(home, { { "preferences/logHandlerOption", "File" } });
        const QString before = treeOf(home.path());
        const Run run = runKelvoran(arguments);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.standardError));
        QCOMPARE(treeOf(home.path()), before);
    }

    void aFileSizeLimitEndsNoRunMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // What standard error says, where root cannot raise the limit.
        QTest::addColumn<QString>("standardError");
        QTest::newRow("help") << QStringList { "--help" } << 0 << "";
        // The settings file is larger than the limit: where it stays, the
        // write fails, and the message names the system's reason.
        if (kelvoran::test::mayRaiseHardLimits())
            QTest::newRow("GUI setting")
                << QStringList { "--guiSettingsUtility", "enableHighDpi" } << 0 << "";
        else
            QTest::newRow("GUI setting, root without CAP_SYS_RESOURCE")
                << QStringList { "--guiSettingsUtility", "enableHighDpi" } << 1
                << "could not be written: Settings: cannot write";
    }

    // A file-size limit root cannot raise (root without CAP_SYS_RESOURCE, or
    // before the limits are raised) makes a write to a file fail; it ends no
    // run mode. Its help, longer than the limit, goes to a file.
    void aFileSizeLimitEndsNoRunMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, standardError);
        TemporaryHome home;
        {
            BackendSettings settings(home.settingsFilePath());
            settings.setLogHandlerOption(LogHandlerOption::stdErr());
            for (int site = 0; site < 20; ++site)
                settings.addFavorite(QStringLiteral("USA-City%1").arg(site));
        }
        const QByteArray before = home.readSettingsFile();
        QVERIFY(before.size() > 200);
        const QString output = home.path() + QStringLiteral("/output.txt");
        QProcess process;
        process.setStandardOutputFile(output);
        process.start(QStringLiteral("prlimit"),
            QStringList { QStringLiteral("--fsize=200"), QStringLiteral("--"), KELVORAN_BINARY }
                + arguments);
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(60000)));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
        QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
        if (arguments.contains("--help"))
            QVERIFY(QFileInfo(output).size() > 0);
        if (standardError.isEmpty())
            return;
        QVERIFY2(errors.contains(standardError), qPrintable(errors));
        QVERIFY2(
            errors.contains(" - " + QString(std::strerror(EFBIG)) + " - "), qPrintable(errors));
        QCOMPARE(home.readSettingsFile(), before);
    }

    // The client takes none of Qt's own options, so the help that would list
    // them is the plain help, and its line in the help says so.
    void helpAllIsThePlainHelp()
    {
        TemporaryHome home;
        const Run help = runKelvoranWithoutDisplay({ "--help" });
        const Run helpAll = runKelvoranWithoutDisplay({ "--help-all" });
        QCOMPARE(helpAll.exitCode, 0);
        QVERIFY2(helpAll.standardOutput.startsWith("Usage: "), qPrintable(helpAll.standardOutput));
        QCOMPARE(helpAll.standardOutput, help.standardOutput);
        QVERIFY2(help.standardOutput.simplified().contains(
                     "--help-all Displays the same help (no Qt options). -v, --version"),
            qPrintable(help.standardOutput));
    }

    // A hard stack limit as small as a user may set it, which she can hand
    // to the client (root lacking CAP_SYS_RESOURCE cannot raise it, nor can
    // the user herself). The window's libraries need far more: every run
    // that would start Qt says so and ends with 1 before it, never with a
    // fault, and leaves her file as it was.
    void aSmallStackLimitFaultsNoRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("the window") << QStringList();
        QTest::newRow("--settings rewrite") << QStringList { "--settings", "rewrite" };
    }

    void aSmallStackLimitFaultsNoRun()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(kelvoran::test::TestUser::ensure());
        TemporaryHome home;
        writePreferences(home, { { "preferences/pixel-ratio-toggle", true } });
        QVERIFY(kelvoran::test::TestUser::ownTree(home.path()));
        const QByteArray before = home.readSettingsFile();
        QProcess process;
        process.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=%1").arg(kelvoran::test::TestUser::uid()),
                QStringLiteral("--regid=%1").arg(kelvoran::test::TestUser::gid()),
                QStringLiteral("--clear-groups"), QStringLiteral("prlimit"),
                QStringLiteral("--stack=65536"), QStringLiteral("--"), KELVORAN_BINARY }
                + arguments);
        QVERIFY(process.waitForFinished(kelvoran::test::scaled(60000)));
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, errors.right(3000).constData());
        QVERIFY2(process.exitCode() == 1, errors.right(3000).constData());
        QVERIFY2(errors.contains("Kelvoran: the limit of stack size is 65536 and cannot be raised "
                                 "here, but the client needs at least 1048576. Its hard limit "
                                 "(ulimit -H -s)"),
            errors.right(3000).constData());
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

    // The user's settings directory is a small disk of its own with one page
    // free, or none: a run that writes a setting cannot, says so with the
    // system's reason, and leaves the file as it was; once there is room,
    // the same run writes it.
    void aFullDiskLeavesTheSettingsWhole_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("freePages");
        QTest::newRow("GUI setting") << QStringList { "--guiSettingsUtility", "enableHighDpi" }
                                     << "could not be written" << 1;
        QTest::newRow("reset") << QStringList { "--settings", "reset" }
                               << "could not be written, so it was not reset" << 1;
        // Not even the lock file beside it can be written.
        QTest::newRow("GUI setting, no page free")
            << QStringList { "--guiSettingsUtility", "enableHighDpi" } << "could not be written"
            << 0;
    }

    void aFullDiskLeavesTheSettingsWhole()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(int, freePages);
        TemporaryHome home;
        SmallTmpfs disk(QFileInfo(home.settingsFilePath()).path(), "32k");
        QVERIFY(disk.isMounted());
        {
            BackendSettings settings(home.settingsFilePath());
            settings.setLogHandlerOption(LogHandlerOption::stdErr());
            settings.setLoginCredentials("maria", "her secret");
            for (int site = 0; site < 140; ++site)
                settings.addFavorite(QStringLiteral("USA-City%1").arg(site));
        }
        const QByteArray before = home.readSettingsFile();
        QVERIFY(before.size() > 4096);
        QVERIFY(disk.fill(freePages));

        const Run full = runKelvoran(arguments);
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.standardError.contains(error), qPrintable(full.standardError));
        // The log line once, and the message that quotes it, with the
        // system's reason.
        QCOMPARE(full.standardError.count("Settings: cannot write"), 2);
        QCOMPARE(full.standardError.count(" - " + QString(std::strerror(ENOSPC)) + " - "), 2);
        QVERIFY(!full.standardError.contains("her secret"));
        QCOMPARE(home.readSettingsFile(), before);
        QCOMPARE(disk.files().filter("Kelvoran.conf"), QStringList { "Kelvoran.conf" });

        QVERIFY(disk.empty());
        const Run roomy = runKelvoran(arguments);
        QCOMPARE(roomy.exitCode, 0);
        QVERIFY(home.readSettingsFile() != before);
        // Only the reset takes the credentials away.
        BackendSettings after(home.settingsFilePath());
        QCOMPARE(after.loginPassword(), QString(arguments.contains("reset") ? "" : "her secret"));
    }

    // The repair, where the disk has no room for the second copy: the file
    // stays as it was, and the message names the system's reason.
    void aFullDiskKeepsTheFileTheRepairCannotRewrite()
    {
        TemporaryHome home;
        SmallTmpfs disk(QFileInfo(home.settingsFilePath()).path(), "32k");
        QVERIFY(disk.isMounted());
        {
            BackendSettings settings(home.settingsFilePath());
            settings.setLogHandlerOption(LogHandlerOption::stdErr());
            for (int site = 0; site < 140; ++site)
                settings.addFavorite(QStringLiteral("USA-City%1").arg(site));
        }
        const QByteArray before = home.readSettingsFile();
        QVERIFY(before.size() > 4096);
        QVERIFY(disk.fill(1));

        const Run full = runKelvoran({ "--settings", "rewrite" });
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.standardError.contains("could not be rewritten: cannot write "),
            qPrintable(full.standardError));
        QVERIFY2(full.standardError.contains(": " + QString(std::strerror(ENOSPC)) + '\n'),
            qPrintable(full.standardError));
        QCOMPARE(home.readSettingsFile(), before);
        QCOMPARE(disk.files().filter("Kelvoran.conf"), QStringList { "Kelvoran.conf" });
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

        // The start's identity lines go where the log goes.
        const QString identityLine = "Process identity: Uid:";
        QCOMPARE(logFile.contains(identityLine.toUtf8()), inLogFile);
        QCOMPARE(run.standardError.contains(identityLine), onStandardError);
        // Without a log the notes of reading its option go nowhere either.
        if (!inLogFile && !onStandardError)
            QCOMPARE(run.standardError, QString());
    }

    // An X server that ends when its last client leaves, as one started for
    // a single program does (the default of X servers, to reset then, drops
    // what connects meanwhile alike): the client's check whether the window
    // can open is no client that leaves before Qt's connection is made. The
    // frontend-only run mode opens its window there and runs on.
    void opensOnAnXServerThatEndsWithItsLastClient()
    {
        TemporaryHome home;
        writePreferences(home, { { "preferences/logHandlerOption", "StdErr" } });
        XServer server({ "-terminate", "-screen", "0", "640x480x24" });
        QVERIFY(!server.display().isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "SUDO_UID", "SUDO_GID", "PKEXEC_UID", "XAUTHORITY" })
            environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", server.display());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(KELVORAN_BINARY, { "--service-address", "127.0.0.1", "--service-port", "9" });
        const auto stop = qScopeGuard([&process] {
            process.kill();
            process.waitForFinished(kelvoran::test::scaled(10000));
        });
        // The held lines reach the log once the application object is made.
        QByteArray output;
        QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains("Process identity: Uid:")
                    || process.state() == QProcess::NotRunning;
            },
            kelvoran::test::scaled(60000));
        QVERIFY2(process.state() == QProcess::Running, output.right(3000).constData());
        QVERIFY2(server.isRunning(), output.right(3000).constData());
    }

private:
    std::unique_ptr<ParallelRuns> m_exitCodeRuns;
};

KELVORAN_ROOT_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
