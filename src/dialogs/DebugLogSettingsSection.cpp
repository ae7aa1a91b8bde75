/*
 * Lets the user choose whether to log to a file, view the log, and measure or empty the log
 * folder. load fills the widgets and save stores the choice, asking first when file logging is
 * chosen and the warning is still on. Showing and cleaning act at once and do not wait for save.
 * The folder size and the clean button are set together by refreshLogFolderInfo, on load, on
 * request and after cleaning.
 */
#include "dialogs/DebugLogSettingsSection.h"

#include "dialogs/deleteLogFiles.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "gui/showLogDialog.h"
#include "logging/FileMessageHandler.h"
#include "logging/FileMessageHandlerException.h"
#include "logging/privateLogDirectory.h"
#include "messaging/formatByteCount.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("SettingsWidget", text);
}

} // namespace

void DebugLogSettingsSection::init(QComboBox *logOptionComboBox, QCheckBox *logToFileWarningActive,
    QLineEdit *logFolderPathLineEdit, QPushButton *showLogButton, QPushButton *cleanLogFolderButton,
    QLabel *logFolderSizeBytes)
{
    m_logOptionComboBox = logOptionComboBox;
    m_logToFileWarningActive = logToFileWarningActive;
    m_logFolderPathLineEdit = logFolderPathLineEdit;
    m_showLogButton = showLogButton;
    m_cleanLogFolderButton = cleanLogFolderButton;
    m_logFolderSizeBytes = logFolderSizeBytes;
}

void DebugLogSettingsSection::load(GuiSettings &guiSettings)
{
    m_logToFileWarningActive->setChecked(guiSettings.showLogToFileWarning());
    // Standard error is for developers starting the program by hand; it is not offered.
    m_logOptionComboBox->clear();
    // The item data holds the option's pointer and not a copy, so the options have to outlive the
    // entries.
    for (LogHandlerOption *option : { LogHandlerOption::none(), LogHandlerOption::file() })
        m_logOptionComboBox->addItem(option->name(), QVariant::fromValue(option));
    const LogHandlerOption *stored = guiSettings.logHandlerOption();
    // Options are compared by value and not by pointer. A stored option that is not offered, such
    // as standard error, matches no entry, so the first one, none, stays current.
    for (int index = 0; index < m_logOptionComboBox->count(); ++index) {
        if (*m_logOptionComboBox->itemData(index).value<LogHandlerOption *>() == *stored) {
            m_logOptionComboBox->setCurrentIndex(index);
            break;
        }
    }
    m_logFolderPathLineEdit->setReadOnly(true);
    m_logFolderPathLineEdit->setText(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/logs"));
    // The viewer shows the file of this run, which exists only when the run logs to one.
    m_showLogButton->setEnabled(*selectedOption() == *LogHandlerOption::file());
    refreshLogFolderInfo();
}

void DebugLogSettingsSection::save(GuiSettings &guiSettings, QWidget *parent)
{
    // Refusing switches the box to the none entry, which selectedOption then returns below. The
    // question has to come before the warning tick is stored, because confirmLogToFile may clear
    // that tick.
    if (*selectedOption() == *LogHandlerOption::file() && m_logToFileWarningActive->isChecked()
        && !confirmLogToFile(parent))
        m_logOptionComboBox->setCurrentText(LogHandlerOption::none()->name());
    guiSettings.setShowLogToFileWarning(m_logToFileWarningActive->isChecked());
    guiSettings.setLogHandlerOption(selectedOption());
}

bool DebugLogSettingsSection::confirmLogToFile(QWidget *parent)
{
    const QSharedPointer<KelvoranMessageBox> box
        = MessageBoxBuilder::createMessageBoxWithCheckBox(parent,
            translated("Saving log to file is intended only for Debugging purpose.\nThe log file "
                       "could contain information about VPN connections."),
            translated("Don't ask me again"), QMessageBox::Yes | QMessageBox::No, 2,
            translated("Are you sure you want to save the log in a file?"), translated("Warning"),
            QMessageBox::No, 0, QSharedPointer<NullEventMessageCloser>::create());
    // After a refusal the "Don't ask me again" tick is not looked at, so the question comes back
    // the next time.
    if (box->exec() != QMessageBox::Yes)
        return false;
    // Changes only the check box of the section; save stores it right after this returns.
    if (box->checkBox()->isChecked())
        m_logToFileWarningActive->setChecked(false);
    return true;
}

void DebugLogSettingsSection::showLog(QWidget *parent)
{
    showLogDialog(parent);
}

void DebugLogSettingsSection::onLogFolderSizeRefreshClicked()
{
    refreshLogFolderInfo();
}

void DebugLogSettingsSection::cleanLogFolder(QWidget *parent)
{
    // A failure is reported but does not end the method, so the refresh below shows what is left.
    if (!deleteLogFiles())
        MessageBoxBuilder::exec(parent, translated("Some log file could not be deleted."),
            QMessageBox::Ok, 3, QString(), QString(), QMessageBox::NoButton, 0,
            QSharedPointer<NullEventMessageCloser>::create());
    // Lines logged from now on go to a fresh current file the viewer can show.
    FileMessageHandler::reopenCurrentFile();
    // Comes last so that the size and the button reflect both the deletion and the reopened log
    // file.
    refreshLogFolderInfo();
}

void DebugLogSettingsSection::refreshLogFolderInfo()
{
    QDir directory;
    try {
        directory = privateLogDirectory();
    } catch (const FileMessageHandlerException &) {
        // Without a usable folder there is nothing to clean or measure, so the button goes off and
        // the size reads as zero.
        m_cleanLogFolderButton->setEnabled(false);
        m_logFolderSizeBytes->setText(formatByteCount(0));
        return;
    }
    // Any visible entry enables the button, while the size below adds up only files directly in
    // the folder. A folder holding just a subfolder therefore enables cleaning and shows zero
    // bytes.
    m_cleanLogFolderButton->setEnabled(
        !directory.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    quint64 size = 0;
    // Files of 300 and 724 bytes give a size of 1024. The contents of subfolders are not included.
    for (const QFileInfo &file : directory.entryInfoList(QDir::Files))
        size += quint64(file.size());
    m_logFolderSizeBytes->setText(formatByteCount(size));
}

const LogHandlerOption *DebugLogSettingsSection::selectedOption() const
{
    // With no current entry the item data is invalid and converts to a null pointer. Falling back
    // to none lets the callers dereference the result unchecked.
    const auto *option = m_logOptionComboBox->currentData().value<LogHandlerOption *>();
    return option ? option : LogHandlerOption::none();
}
