/*
 * Looks the option up in one table of words, each paired with a change to the GUI settings. The
 * help text, the answer whether a run only prints and the run itself all read that table, so a new
 * row reaches all three. A run that finds its word applies the change, syncs the file at once and
 * turns the outcome into the exit code. A word without a row ends in the list of words.
 */
#include "utilityrunmodes/GuiSettingsUtilityRunnable.h"

#include "logging/ConsoleOutput.h"
#include "logging/WarningRecorder.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <algorithm>
#include <functional>

namespace {

// One row of the table. The word is compared with the option exactly, upper and lower case
// included, so "enableopengl" finds no row. The log line points to a string literal, which
// outlives the table.
struct SettingWord {
    QString word;
    QString description;
    const char *logLine;
    std::function<void(GuiSettings &)> apply;
};

const QList<SettingWord> &settingWords()
{
    // Built at the first call and kept until the program ends, so the references the callers
    // iterate over stay valid.
    static const QList<SettingWord> words {
        { QStringLiteral("disableOpenGL"), QStringLiteral("disable OpenGL"), "Disabling OpenGl",
            [](GuiSettings &settings) { settings.setWindowsOpenGLSupported(false); } },
        { QStringLiteral("enableOpenGL"), QStringLiteral("enable OpenGL"), "Enabling OpenGL",
            [](GuiSettings &settings) { settings.setWindowsOpenGLSupported(true); } },
        { QStringLiteral("enableAccessibility"), QStringLiteral("enable Accessibility"),
            "Enabling Accessibility",
            [](GuiSettings &settings) { settings.setAccessibilityEnabled(true); } },
        { QStringLiteral("disableAccessibility"), QStringLiteral("disable Accessibility"),
            "Disabling Accessibility",
            [](GuiSettings &settings) { settings.setAccessibilityEnabled(false); } },
        { QStringLiteral("enableHighDpi"), QStringLiteral("Enable high DPI"), "Enabling HighDpi",
            [](GuiSettings &settings) { settings.setPixelRatioToggle(true); } },
        { QStringLiteral("disableHighDpi"), QStringLiteral("Disable high DPI"), "Disabling HighDpi",
            [](GuiSettings &settings) { settings.setPixelRatioToggle(false); } },
    };
    return words;
}

const QString helpWord = QStringLiteral("help");

// The reasons the settings logged, when this run logged them first.
QString reasons(const WarningRecorder &recorder)
{
    const QStringList warnings = recorder.warnings();
    return warnings.isEmpty() ? QString()
                              : QStringLiteral(": ") + warnings.join(QStringLiteral("; "));
}

} // namespace

QString GuiSettingsUtilityRunnable::helpText()
{
    QString text = QStringLiteral("Options are: ");
    for (const SettingWord &setting : settingWords())
        text += QStringLiteral("\n\t") + setting.word + QStringLiteral(": ") + setting.description;
    return text + QStringLiteral("\n\t");
}

GuiSettingsUtilityRunnable::GuiSettingsUtilityRunnable(
    const QString &applicationName, const QString &option)
    : m_applicationName(applicationName), m_option(option)
{
}

bool GuiSettingsUtilityRunnable::onlyPrints() const
{
    // "help" has no row in the table, so it counts as printing just as an unknown word does.
    return std::none_of(settingWords().begin(), settingWords().end(),
        [this](const SettingWord &setting) { return setting.word == m_option; });
}

int GuiSettingsUtilityRunnable::run()
{
    qDebug() << QString(QStringLiteral("Settings command line utility for ") + m_applicationName);
    for (const SettingWord &setting : settingWords()) {
        if (m_option == setting.word) {
            qDebug() << setting.logLine;
            // Stands before the settings object, so that a warning logged while that object is
            // made is recorded as well as one from the write.
            const WarningRecorder recorder;
            GuiSettings settings;
            setting.apply(settings);
            // Applying the change does not show that it reached the file; the exit code depends on
            // this sync.
            if (settings.sync())
                return 0;
            // What is wrong with her file, where it is known before a write
            // was tried; else what the write said.
            const QString problem = settings.problem();
            printToStandardError(
                QStringLiteral("kelvoran: the settings file %1 could not be written")
                    .arg(settings.fileName())
                + (problem.isEmpty() ? reasons(recorder) : QStringLiteral(": ") + problem));
            return writeFailedExitCode;
        }
    }

    const bool helpAsked = m_option == helpWord;
    if (!helpAsked)
        qDebug() << "Settings utility unknown option" << m_option;
    // Without noquote the log would show the list in quotes, with its line breaks and tabs
    // escaped.
    qDebug().noquote() << helpText();
    if (helpAsked) {
        printToStandardOutput(helpText());
        return 0;
    }
    printToStandardError(helpText());
    return unknownOptionExitCode;
}
