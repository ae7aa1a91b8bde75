#include "dialogs/AppKillSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void AppKillSettingsSection::init(QCheckBox *armKillswitch,
    QCheckBox *doTerminateProcessesOnDisconnect, QListWidget *processesToKillByNameList,
    QLineEdit *nameOfProcessToAdd, QPushButton *addProcessToKillList,
    QPushButton *removeSelectedProcessFromKillList, QPushButton *testKillAll)
{
    m_armKillswitch = armKillswitch;
    m_doTerminateProcessesOnDisconnect = doTerminateProcessesOnDisconnect;
    m_processesToKillByNameList = processesToKillByNameList;
    m_nameOfProcessToAdd = nameOfProcessToAdd;
    m_addProcessToKillList = addProcessToKillList;
    m_removeSelectedProcessFromKillList = removeSelectedProcessFromKillList;
    m_testKillAll = testKillAll;
}

void AppKillSettingsSection::load(BackendSettings &)
{
    notBuiltYet("AppKillSettingsSection::load");
}

void AppKillSettingsSection::save(BackendSettings &, QWidget *)
{
    notBuiltYet("AppKillSettingsSection::save");
}

void AppKillSettingsSection::addProcess()
{
    notBuiltYet("AppKillSettingsSection::addProcess");
}

void AppKillSettingsSection::removeSelectedProcesses()
{
    notBuiltYet("AppKillSettingsSection::removeSelectedProcesses");
}

void AppKillSettingsSection::onProcessNameTextChanged(const QString &)
{
    notBuiltYet("AppKillSettingsSection::onProcessNameTextChanged");
}

void AppKillSettingsSection::onProcessSelectionChanged()
{
    notBuiltYet("AppKillSettingsSection::onProcessSelectionChanged");
}

void AppKillSettingsSection::killSelectedProcesses()
{
    notBuiltYet("AppKillSettingsSection::killSelectedProcesses");
}

void AppKillSettingsSection::selectProcess()
{
    notBuiltYet("AppKillSettingsSection::selectProcess");
}
