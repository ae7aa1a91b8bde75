/*
 * Moves the script options between three path fields, one checkbox and the backend settings. load
 * copies the stored values into the widgets and save copies them back, while choosing or clearing
 * a script touches only the widgets, so such a change reaches the settings only through save. The
 * three select methods share selectScript and differ in caption and target field.
 */
#include "dialogs/ScriptsSettingsSection.h"

#include "settings/BackendSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

// The pointers start as null and no other method checks them, so this has to run first. The
// widgets are not deleted here.
void ScriptsSettingsSection::init(QCheckBox *doExecuteExternalScripts,
    QLineEdit *pathToBeforeConnectScript, QLineEdit *pathToAfterConnectScript,
    QLineEdit *pathToAfterDisconnectScript)
{
    m_doExecuteExternalScripts = doExecuteExternalScripts;
    m_pathToBeforeConnectScript = pathToBeforeConnectScript;
    m_pathToAfterConnectScript = pathToAfterConnectScript;
    m_pathToAfterDisconnectScript = pathToAfterDisconnectScript;
}

void ScriptsSettingsSection::load(BackendSettings &backendSettings)
{
    m_doExecuteExternalScripts->setChecked(backendSettings.executeExternalScripts());
    m_pathToBeforeConnectScript->setText(backendSettings.pathToBeforeConnectScript());
    m_pathToAfterConnectScript->setText(backendSettings.pathToAfterConnectScript());
    m_pathToAfterDisconnectScript->setText(backendSettings.pathToAfterDisconnectScript());
}

// The paths are written even when the checkbox is off, so switching scripts off does not lose
// them.
void ScriptsSettingsSection::save(BackendSettings &backendSettings)
{
    backendSettings.setExecuteExternalScripts(m_doExecuteExternalScripts->isChecked());
    backendSettings.setPathToBeforeConnectScript(m_pathToBeforeConnectScript->text());
    backendSettings.setPathToAfterConnectScript(m_pathToAfterConnectScript->text());
    backendSettings.setPathToAfterDisconnectScript(m_pathToAfterDisconnectScript->text());
}

void ScriptsSettingsSection::selectBeforeConnectScript(QWidget *parent)
{
    selectScript(parent,
        QCoreApplication::translate("SettingsWidget", "Select Before Connect Script"),
        m_pathToBeforeConnectScript);
}

void ScriptsSettingsSection::selectAfterConnectScript(QWidget *parent)
{
    selectScript(parent,
        QCoreApplication::translate("SettingsWidget", "Select After Connect Script"),
        m_pathToAfterConnectScript);
}

void ScriptsSettingsSection::selectAfterDisconnectScript(QWidget *parent)
{
    selectScript(parent,
        QCoreApplication::translate("SettingsWidget", "Select After Disconnect Script"),
        m_pathToAfterDisconnectScript);
}

// Resets the widgets alone; the stored paths stay until save runs.
void ScriptsSettingsSection::clearScripts()
{
    m_doExecuteExternalScripts->setChecked(false);
    m_pathToBeforeConnectScript->clear();
    m_pathToAfterConnectScript->clear();
    m_pathToAfterDisconnectScript->clear();
}

void ScriptsSettingsSection::selectScript(
    QWidget *parent, const QString &caption, QLineEdit *pathField)
{
    // A field that is empty or holds only spaces starts the file dialog in the home directory, any
    // other text is used as the starting path.
    const QString typed = pathField->text().trimmed();
    const QString path
        = QFileDialog::getOpenFileName(parent, caption, typed.isEmpty() ? QDir::homePath() : typed,
            QCoreApplication::translate("SettingsWidget",
                "Scripts (*.cmd *.bat *.vbs *.sh *.pl);;Windows Executables (*.exe);;MacOSX "
                "Applications (*.app);;Any files (*)"));
    // A cancelled dialog returns an empty path, and then both the field and the checkbox keep
    // their state.
    if (path.isEmpty())
        return;
    // Picking a file also turns script execution on, whichever of the three fields it was picked
    // for.
    m_doExecuteExternalScripts->setChecked(true);
    pathField->setText(path);
}
