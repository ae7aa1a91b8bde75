#include "dialogs/DebugLogSettingsSection.h"

#include "dialogs/notBuiltYet.h"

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

void DebugLogSettingsSection::load(GuiSettings &)
{
    notBuiltYet("DebugLogSettingsSection::load");
}

void DebugLogSettingsSection::save(GuiSettings &, QWidget *)
{
    notBuiltYet("DebugLogSettingsSection::save");
}

void DebugLogSettingsSection::showLog(QWidget *)
{
    notBuiltYet("DebugLogSettingsSection::showLog");
}

void DebugLogSettingsSection::onLogFolderSizeRefreshClicked()
{
    notBuiltYet("DebugLogSettingsSection::onLogFolderSizeRefreshClicked");
}

void DebugLogSettingsSection::cleanLogFolder(QWidget *)
{
    notBuiltYet("DebugLogSettingsSection::cleanLogFolder");
}
