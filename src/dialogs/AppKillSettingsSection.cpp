/*
 * Edits the names of the programs to end on disconnect, along with the kill switch and terminate
 * check boxes. init has to come first, because the other methods use the borrowed widget pointers
 * without a null check. load replaces what the widgets show with the stored values, and edits then
 * stay in the widgets until save copies them back. A name can be typed or picked from the running
 * processes; both ways pass the same name check and end in addOrSelect, which lists a name once.
 */
#include "dialogs/AppKillSettingsSection.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/listRunningProcesses.h"
#include "os/linux/terminatePrograms.h"
#include "settings/BackendSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <unistd.h>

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

void AppKillSettingsSection::load(BackendSettings &backendSettings)
{
    m_armKillswitch->setChecked(backendSettings.armKillswitchAfterFirstConnection());
    m_doTerminateProcessesOnDisconnect->setChecked(
        backendSettings.terminateProcessesOnDisconnect());
    // Emptied first, because addItems appends and a second load would list the stored names twice.
    m_processesToKillByNameList->clear();
    m_processesToKillByNameList->addItems(backendSettings.processesToKill());
}

void AppKillSettingsSection::save(BackendSettings &backendSettings, QWidget *parent)
{
    backendSettings.setArmKillswitchAfterFirstConnection(m_armKillswitch->isChecked());
    // The message does not stop the save: the tick and the names are stored either way.
    if (m_doTerminateProcessesOnDisconnect->isChecked() && !isKillallAvailable())
        MessageBoxBuilder::exec(parent,
            QCoreApplication::translate(
                "SettingsWidget", "App Kill option doesn't seem to work properly"),
            QMessageBox::Ok, 3,
            QCoreApplication::translate(
                "SettingsWidget", "Can not find killall utility. Please install PSmisc package."),
            QString(), QMessageBox::NoButton, 0, QSharedPointer<NullEventMessageCloser>::create());
    backendSettings.setTerminateProcessesOnDisconnect(
        m_doTerminateProcessesOnDisconnect->isChecked());
    backendSettings.setProcessesToKill(processNames());
}

void AppKillSettingsSection::addProcess()
{
    // Surrounding blanks are dropped before the check, so " editor " is checked and listed as
    // "editor".
    const QString name = m_nameOfProcessToAdd->text().trimmed();
    // killall would refuse it at every disconnect.
    if (!isTerminableProgramName(name))
        return;
    // The typed text goes away only when a new item was added. For a listed name addOrSelect
    // returns false, so the text stays while the existing item becomes current.
    if (addOrSelect(name))
        m_nameOfProcessToAdd->clear();
}

void AppKillSettingsSection::removeSelectedProcesses()
{
    // Deleting a QListWidgetItem also takes it out of its list widget. selectedItems returns a
    // separate list of pointers, so the deletions do not disturb the loop over them.
    qDeleteAll(m_processesToKillByNameList->selectedItems());
}

void AppKillSettingsSection::onProcessNameTextChanged(const QString &text)
{
    const QString name = text.trimmed();
    // Uses the same trimming and name check as addProcess, and also turns the button off for a
    // listed name. With "editor" in the list, " editor" disables the button.
    m_addProcessToKillList->setEnabled(isTerminableProgramName(name) && !firstItemNamed(name));
}

void AppKillSettingsSection::onProcessSelectionChanged()
{
    // Removing and test killing both work on the selection, so neither button is enabled without
    // one.
    const bool selected = !m_processesToKillByNameList->selectedItems().isEmpty();
    m_removeSelectedProcessFromKillList->setEnabled(selected);
    m_testKillAll->setEnabled(selected);
}

void AppKillSettingsSection::killSelectedProcesses()
{
    // Takes the selected items as they stand in the widget, whether or not they have been saved
    // yet.
    QStringList names;
    for (const QListWidgetItem *item : m_processesToKillByNameList->selectedItems())
        names << item->text();
    terminatePrograms(names);
}

void AppKillSettingsSection::selectProcess()
{
    QInputDialog picker;
    picker.setWindowTitle(QCoreApplication::translate("SettingsWidget", "%1/ Select Process")
                              .arg(QCoreApplication::translate("TrayIcon", "APPLICATION_NAME")));
    picker.setLabelText(
        QCoreApplication::translate("SettingsWidget", "Select a process for adding to kill list:"));
    picker.setOption(QInputDialog::UseListViewForComboBoxItems);
    picker.setComboBoxEditable(false);
    // The pattern splits a ps line into the user id and the first word of the command line: " 1000
    // /usr/bin/editor --new" gives "1000" and "/usr/bin/editor". The id of the user running this
    // program is passed as text, the same form as the first capture.
    picker.setComboBoxItems(listRunningProcesses(
        { QStringLiteral("ps"), { QStringLiteral("-eo"), QStringLiteral("euid,args") },
            QString::number(getuid()), QRegExp(QStringLiteral("^\\s*(\\d+)\\s+([^ ]+)")) }));
    if (picker.exec() != QDialog::Accepted)
        return;
    // Accepted with nothing chosen gives an empty name, which would only make
    // killall fail at every disconnect.
    const QString name = picker.textValue();
    if (!isTerminableProgramName(name))
        return;
    addOrSelect(name);
}

QStringList AppKillSettingsSection::processNames() const
{
    QStringList names;
    for (int row = 0; row < m_processesToKillByNameList->count(); ++row)
        names << m_processesToKillByNameList->item(row)->text();
    return names;
}

// The name must already have passed isTerminableProgramName, since nothing is checked here. The
// tick and the new item reach the settings only through save.
bool AppKillSettingsSection::addOrSelect(const QString &name)
{
    m_doTerminateProcessesOnDisconnect->setChecked(true);
    if (QListWidgetItem *listed = firstItemNamed(name)) {
        m_processesToKillByNameList->setCurrentItem(listed);
        return false;
    }
    m_processesToKillByNameList->addItem(name);
    return true;
}

QListWidgetItem *AppKillSettingsSection::firstItemNamed(const QString &name) const
{
    // MatchFixedString alone ignores case, so the second flag is needed for an exact match:
    // "Editor" and "editor" count as two programs. Characters such as * and ? have no special
    // meaning in this search.
    const QList<QListWidgetItem *> found = m_processesToKillByNameList->findItems(
        name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    return found.isEmpty() ? nullptr : found.first();
}
