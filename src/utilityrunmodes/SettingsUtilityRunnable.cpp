/*
 * Dispatches the action word to one of two repairs of the backend settings file and reports the
 * outcome both in the log and on standard error. Rewriting hands the whole job to the settings
 * object, which also supplies the reason for a failure. Resetting first checks that the file can
 * be written, then resets and syncs, and takes its reasons from the warnings recorded meanwhile.
 */
#include "utilityrunmodes/SettingsUtilityRunnable.h"

#include "logging/ConsoleOutput.h"
#include "logging/WarningRecorder.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QFile>

const QString SettingsUtilityRunnable::rewriteAction = QStringLiteral("rewrite");
const QString SettingsUtilityRunnable::resetAction = QStringLiteral("reset");

QString SettingsUtilityRunnable::valueName()
{
    // Gives "rewrite|reset", which serves as the value name and as the list in the error message.
    return rewriteAction + QLatin1Char('|') + resetAction;
}

QString SettingsUtilityRunnable::description()
{
    return QStringLiteral("- ") + rewriteAction + QStringLiteral(": ")
        + QStringLiteral("load, delete and rewrite the configuration file. It can solve some "
                         "permission problems.")
        + QLatin1Char('\n') + QStringLiteral("- ") + resetAction + QStringLiteral(": ")
        + QStringLiteral("reset the settings to default.");
}

SettingsUtilityRunnable::SettingsUtilityRunnable(
    const QString &applicationName, const QString &action)
    : m_applicationName(applicationName), m_action(action)
{
}

int SettingsUtilityRunnable::run()
{
    qDebug() << QString(QStringLiteral("Settings command line utility for ") + m_applicationName);
    if (m_action == rewriteAction)
        return rewrite();
    if (m_action == resetAction)
        return reset();

    qDebug() << "Settings utility unknown option. Valid options are: " << valueName();
    // Both values go into one arg call, which fills the places in a single pass: a typed word that
    // itself holds "%2" is printed as typed. Two chained calls would replace it.
    printToStandardError(QStringLiteral("Unknown settings action \"%1\". Valid actions are: %2")
                             .arg(m_action, valueName()));
    return unknownActionExitCode;
}

bool SettingsUtilityRunnable::onlyPrints() const
{
    return m_action != rewriteAction && m_action != resetAction;
}

int SettingsUtilityRunnable::rewrite()
{
    BackendSettings settings;
    QString reason;
    // The reason is read only on the failure path below.
    if (settings.rewriteFile(&reason)) {
        qDebug() << "Settings file recovered.";
        return 0;
    }
    qDebug() << "Settings file recovery failed.";
    printToStandardError(QStringLiteral("kelvoran: the settings file %1 could not be rewritten: %2")
                             .arg(settings.fileName(), reason));
    return 1;
}

int SettingsUtilityRunnable::reset()
{
    BackendSettings settings;
    // Checked before anything is changed, so a file that cannot be written leaves the settings as
    // they were, and the message can point to the rewrite action.
    if (!settings.isWritable()) {
        qDebug() << "Settings file is not writable. Please try the following option: "
                 << rewriteAction;
        printToStandardError(QStringLiteral("kelvoran: the settings file %1 is not writable, so "
                                            "nothing was reset; try --settings %2 first")
                                 .arg(settings.fileName(), rewriteAction));
        return 1;
    }
    qDebug() << "Settings reset.";
    const WarningRecorder recorder;
    settings.reset();
    // The reset counts as done only once the sync succeeds; a write can still fail after the check
    // above passed.
    if (settings.sync())
        return 0;
    // The reasons, unless an earlier write of this run logged them already.
    const QStringList reasons = recorder.warnings();
    printToStandardError(
        QStringLiteral("kelvoran: the settings file %1 could not be written, so it was not reset")
            .arg(settings.fileName())
        + (reasons.isEmpty() ? QString()
                             : QStringLiteral(": ") + reasons.join(QStringLiteral("; "))));
    return 1;
}
