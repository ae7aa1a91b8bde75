#include "dialogs/ScriptsSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void ScriptsSettingsSection::init(QCheckBox *doExecuteExternalScripts,
    QLineEdit *pathToBeforeConnectScript, QLineEdit *pathToAfterConnectScript,
    QLineEdit *pathToAfterDisconnectScript)
{
    m_doExecuteExternalScripts = doExecuteExternalScripts;
    m_pathToBeforeConnectScript = pathToBeforeConnectScript;
    m_pathToAfterConnectScript = pathToAfterConnectScript;
    m_pathToAfterDisconnectScript = pathToAfterDisconnectScript;
}

void ScriptsSettingsSection::load(BackendSettings &)
{
    notBuiltYet("ScriptsSettingsSection::load");
}

void ScriptsSettingsSection::save(BackendSettings &)
{
    notBuiltYet("ScriptsSettingsSection::save");
}

void ScriptsSettingsSection::selectBeforeConnectScript(QWidget *)
{
    notBuiltYet("ScriptsSettingsSection::selectBeforeConnectScript");
}

void ScriptsSettingsSection::selectAfterConnectScript(QWidget *)
{
    notBuiltYet("ScriptsSettingsSection::selectAfterConnectScript");
}

void ScriptsSettingsSection::selectAfterDisconnectScript(QWidget *)
{
    notBuiltYet("ScriptsSettingsSection::selectAfterDisconnectScript");
}

void ScriptsSettingsSection::clearScripts()
{
    notBuiltYet("ScriptsSettingsSection::clearScripts");
}
