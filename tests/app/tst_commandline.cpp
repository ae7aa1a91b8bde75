/*
 * Checks which run mode a command line selects, without starting one. Each table row gives
 * arguments and the expected result as one line of text; the real parser builds a runnable, and
 * describe() turns that into text to compare. A recording factory stands in for the GUI modes, so
 * their choices can be read back and no window is opened. The same table is then run through the
 * parser's two static questions, choosesWindow and onlyPrints, and a second table covers arguments
 * that must only print.
 */
#include "commandline/GuiRunModeFactory.h"
#include "commandline/KelvoranCommandLineParser.h"
#include "utilityrunmodes/CleanUpRunnable.h"
#include "utilityrunmodes/FatalErrorRunnable.h"
#include "utilityrunmodes/GuiSettingsUtilityRunnable.h"
#include "utilityrunmodes/LatencyCheckRunnable.h"
#include "utilityrunmodes/LibraryTestRunnable.h"
#include "utilityrunmodes/SettingsUtilityRunnable.h"

#include "TestMain.h"

namespace {

// A GUI run mode as the parser asked for it.
class ChosenGuiRunMode : public AbstractRunnable {
public:
    ChosenGuiRunMode(const QString &runMode, const QVariantMap &choices)
        : runMode(runMode), choices(choices)
    {
    }
    int run() override { return 0; }

    // Held by value, so describe() can still read them after the factory call has returned.
    const QString runMode;
    const QVariantMap choices;
};

// Handed to the parser in place of a real GUI factory. Both overrides return a ChosenGuiRunMode
// that differs only in its name and recorded choices, so a wrong argument shows up as a text
// difference in the row.
class RecordingGuiRunModes : public GuiRunModeFactory {
public:
    std::unique_ptr<AbstractRunnable> createMainRunnable(
        bool testEnvironment, bool multiWindow, std::optional<quint16> webSocketPort) override
    {
        QVariantMap choices { { "test-environment", testEnvironment },
            { "multi-window", multiWindow } };
        // Tests whether a port was given, not its value: without one the key is absent, which is
        // why defaultMode names no websocket-port, while a 0 that got this far would be recorded
        // as websocket-port=0.
        if (webSocketPort)
            choices.insert("websocket-port", *webSocketPort);
        return std::make_unique<ChosenGuiRunMode>("default", choices);
    }
    std::unique_ptr<AbstractRunnable> createFrontendMainRunnable(
        const QHostAddress &address, quint16 port, bool testEnvironment) override
    {
        return std::make_unique<ChosenGuiRunMode>("frontend-only",
            QVariantMap { { "address", address.toString() }, { "port", port },
                { "test-environment", testEnvironment } });
    }
};

// QVariantMap iterates in key order, not insertion order, so expected strings must list their keys
// alphabetically: multi-window=false comes before test-environment=false although it is inserted
// second.
QString describeChoices(const QVariantMap &choices)
{
    QStringList parts;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        parts.append(it.key() + "=" + it.value().toString());
    return parts.join(' ');
}

// The chosen run mode and what it was given, in one line.
QString describe(const AbstractRunnable *runnable)
{
    if (dynamic_cast<const LibraryTestRunnable *>(runnable))
        return "library-test";
    if (auto settings = dynamic_cast<const SettingsUtilityRunnable *>(runnable))
        return "settings " + settings->action();
    if (auto ping = dynamic_cast<const LatencyCheckRunnable *>(runnable))
        return "ping " + ping->host();
    if (auto gui = dynamic_cast<const GuiSettingsUtilityRunnable *>(runnable))
        return "gui-settings " + gui->option();
    if (dynamic_cast<const CleanUpRunnable *>(runnable))
        return "clean-up";
    // The message goes in last, so a percent sign within it is not taken for a placeholder. Exit
    // code 1 and message "x" give "fatal 1 x".
    if (auto fatal = dynamic_cast<const FatalErrorRunnable *>(runnable))
        return QStringLiteral("fatal %1 %2").arg(fatal->exitCode()).arg(fatal->message());
    if (auto gui = dynamic_cast<const ChosenGuiRunMode *>(runnable))
        return (gui->runMode + " " + describeChoices(gui->choices)).trimmed();
    // Reached by a null pointer or a type not listed above. No row expects this word, so a new run
    // mode needs its own branch before it can have a row.
    return "unknown";
}

const QString bothOptions = "fatal 1 Invalid argument. Both options, --service-address and "
                            "--service-port, are required for connecting to the backend.";
// Ends in a space because the rows append the refused text exactly as it was typed.
const QString invalidPort = "fatal 1 Invalid argument. The specified port is invalid: ";
const QString defaultMode = "default multi-window=false test-environment=false";

} // namespace

// Which run mode each command line chooses; the exit codes of whole runs are
// in tst_startup.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    // Rows leave out the program name, which the tests prepend. The chosen text also drives
    // choosesWindow(), which derives its expectations from how it begins, so a reworded prefix has
    // to be changed there too.
    void precedence_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("chosen");

        QTest::newRow("no option") << QStringList() << defaultMode;
        // The winning option sits in the middle of the list, so position cannot explain the
        // result. The lone --service-port would be fatal if it were looked at first.
        QTest::newRow("library-test beats all") << QStringList { "--ping", "h", "--settings",
            "reset", "--library-test", "--cleanup", "--service-port", "1", "--guiSettingsUtility",
            "help" } << "library-test";
        QTest::newRow("one dash reads as two")
            << QStringList { "-settings", "reset", "-cleanup" } << "clean-up";
        QTest::newRow("cleanup beats settings")
            << QStringList { "--settings", "reset", "--cleanup" } << "clean-up";
        QTest::newRow("settings beats ping")
            << QStringList { "--ping", "h", "--settings=rewrite" } << "settings rewrite";
        QTest::newRow("settings word passed on unchecked")
            << QStringList { "--settings", "Reset" } << "settings Reset";
        // Port "x" is no number and the address is missing; either would give a fatal result if
        // the service options were examined before the ping.
        QTest::newRow("ping beats service options")
            << QStringList { "--service-port", "x", "--ping", "192.0.2.1" } << "ping 192.0.2.1";
        // The word after --ping is taken as its value even though it starts with a dash.
        QTest::newRow("ping host judged by its run mode")
            << QStringList { "--ping", "-f" } << "ping -f";
        QTest::newRow("frontend-only")
            << QStringList { "--service-address", "127.0.0.1", "--service-port", "8080" }
            << "frontend-only address=127.0.0.1 port=8080 test-environment=false";
        // 65535 is the highest port a quint16 holds, so this row and the 65536 one below mark both
        // sides of the upper limit.
        QTest::newRow("frontend-only in the test environment") << QStringList {
            "--service-address", "::1", "--service-port", "65535", "--environment=test"
        } << "frontend-only address=::1 port=65535 test-environment=true";
        // The WebSocket port 0 is fatal in the default mode, as a later row shows; here it must
        // not even be judged.
        QTest::newRow("frontend-only ignores the default mode's options")
            << QStringList { "--beta-multi-windows", "--enable-websocket", "0", "--service-address",
                   "127.0.0.1", "--service-port", "1" }
            << "frontend-only address=127.0.0.1 port=1 test-environment=false";
        QTest::newRow("service-port alone")
            << QStringList { "--service-port", "8080" } << bothOptions;
        QTest::newRow("service-address alone beats guiSettingsUtility")
            << QStringList { "--guiSettingsUtility", "help", "--service-address", "127.0.0.1" }
            << bothOptions;
        QTest::newRow("service port 0") << QStringList { "--service-address", "127.0.0.1",
            "--service-port", "0" } << invalidPort + "0";
        QTest::newRow("service port 65536") << QStringList { "--service-address", "127.0.0.1",
            "--service-port", "65536" } << invalidPort + "65536";
        QTest::newRow("service port -1") << QStringList { "--service-address", "127.0.0.1",
            "--service-port=-1" } << invalidPort + "-1";
        QTest::newRow("service port word") << QStringList { "--service-address", "127.0.0.1",
            "--service-port", "http" } << invalidPort + "http";
        // 80 is within the range, so it is the sign that gets this refused.
        QTest::newRow("service port with sign") << QStringList { "--service-address", "127.0.0.1",
            "--service-port", "+80" } << invalidPort + "+80";
        QTest::newRow("guiSettingsUtility beats the default mode")
            << QStringList { "--beta-multi-windows", "--guiSettingsUtility", "enableHighDpi" }
            << "gui-settings enableHighDpi";
        QTest::newRow("test environment") << QStringList { "--environment", "test" }
                                          << "default multi-window=false test-environment=true";
        QTest::newRow("upper-case TEST is production")
            << QStringList { "--environment", "TEST" } << defaultMode;
        QTest::newRow("prod") << QStringList { "--environment", "prod" } << defaultMode;
        QTest::newRow("multi-window") << QStringList { "--beta-multi-windows" }
                                      << "default multi-window=true test-environment=false";
        QTest::newRow("websocket port") << QStringList { "--enable-websocket",
            "9000" } << "default multi-window=false test-environment=false websocket-port=9000";
        QTest::newRow("websocket port 0")
            << QStringList { "--enable-websocket", "0" } << invalidPort + "0";
        QTest::newRow("websocket port 70000")
            << QStringList { "--enable-websocket", "70000" } << invalidPort + "70000";
        QTest::newRow("websocket port word")
            << QStringList { "--enable-websocket=any" } << invalidPort + "any";
    }

    void precedence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, chosen);

        // Declared before the parser that is given it, so it is destroyed after the parser.
        RecordingGuiRunModes guiRunModes;
        KelvoranCommandLineParser parser("Kelvoran", guiRunModes);
        parser.process(QStringList { "kelvoran" } + arguments);
        const std::unique_ptr<AbstractRunnable> runnable = parser.createRunnable();
        // Checked apart, since describe() would turn a null result into "unknown" and hide the
        // cause.
        QVERIFY(runnable);
        QCOMPARE(describe(runnable.get()), chosen);
    }

    // Read before Qt starts, the arguments say whether the run mode shows a
    // window: for the run modes of the table above, exactly the GUI ones.
    void choosesWindow_data() { precedence_data(); }

    void choosesWindow()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, chosen);

        // Static calls that take the raw arguments, so no parser object or factory is needed. Only
        // the recording factory's modes are described with these two prefixes.
        QCOMPARE(KelvoranCommandLineParser::choosesWindow(
                     "Kelvoran", QStringList { "kelvoran" } + arguments),
            chosen.startsWith("default") || chosen.startsWith("frontend-only"));
        // Each of them runs, and may read the settings, but for those that
        // only refuse a value or a word, or a host the ping refuses.
        const bool refusal
            = chosen.startsWith("fatal") || chosen == "settings Reset" || chosen == "ping -f";
        // Not the opposite of choosesWindow: for "clean-up" or "library-test" both answers are
        // false, as such a mode does its work without a window.
        QCOMPARE(KelvoranCommandLineParser::onlyPrints(
                     "Kelvoran", QStringList { "kelvoran" } + arguments),
            refusal);
    }

    // The help, the version and arguments that do not parse are left to the
    // parser, which prints and ends the process without a window, and with
    // nothing of the user's read or written; so are a refused value and a
    // run mode's list of words. Qt's own options are unknown ones.
    void choosesNoWindowForHelpOrErrors_data()
    {
        // There is no column for a chosen mode, because these rows never reach createRunnable();
        // both static answers are the same for the whole table.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("help") << QStringList { "--help" };
        QTest::newRow("short help") << QStringList { "-h" };
        QTest::newRow("help by its other name") << QStringList { "--help-all" };
        QTest::newRow("version") << QStringList { "--version" };
        QTest::newRow("short version") << QStringList { "-v" };
        QTest::newRow("unknown option") << QStringList { "--bogus" };
        QTest::newRow("missing value") << QStringList { "--ping" };
        QTest::newRow("Qt's platform") << QStringList { "-platform", "xcb" };
        QTest::newRow("Qt's style=") << QStringList { "-style=fusion" };
        // The run modes that only print what they refuse or list.
        QTest::newRow("settings word it does not take") << QStringList { "--settings", "bogus" };
        // The counterpart of enableHighDpi in the first table, which is expected to do more than
        // print.
        QTest::newRow("GUI settings' word it does not take")
            << QStringList { "--guiSettingsUtility", "nonsense" };
        QTest::newRow("GUI settings' words") << QStringList { "--guiSettingsUtility", "help" };
        QTest::newRow("WebSocket port 0") << QStringList { "--enable-websocket", "0" };
    }

    void choosesNoWindowForHelpOrErrors()
    {
        QFETCH(QStringList, arguments);
        QVERIFY(!KelvoranCommandLineParser::choosesWindow(
            "Kelvoran", QStringList { "kelvoran" } + arguments));
        QVERIFY(KelvoranCommandLineParser::onlyPrints(
            "Kelvoran", QStringList { "kelvoran" } + arguments));
    }
};

// The class has Q_OBJECT inside a .cpp, so its moc output is included after it, where the class is
// complete; without that include the meta-object would be undefined at link time.
KELVORAN_TEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
