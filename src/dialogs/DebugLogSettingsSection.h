#pragma once

class GuiSettings;
class LogHandlerOption;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The settings section of the debug log options and folder: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class DebugLogSettingsSection {
public:
    void init(QComboBox *logOptionComboBox, QCheckBox *logToFileWarningActive,
        QLineEdit *logFolderPathLineEdit, QPushButton *showLogButton,
        QPushButton *cleanLogFolderButton, QLabel *logFolderSizeBytes);
    void load(GuiSettings &guiSettings);
    void save(GuiSettings &guiSettings, QWidget *parent);

    // Operations of the widgets this section owns, reached from the frame.
    void showLog(QWidget *parent);
    void onLogFolderSizeRefreshClicked();
    void cleanLogFolder(QWidget *parent);

private:
    void refreshLogFolderInfo();
    const LogHandlerOption *selectedOption() const;
    bool confirmLogToFile(QWidget *parent);

    QComboBox *m_logOptionComboBox = nullptr;
    QCheckBox *m_logToFileWarningActive = nullptr;
    QLineEdit *m_logFolderPathLineEdit = nullptr;
    QPushButton *m_showLogButton = nullptr;
    QPushButton *m_cleanLogFolderButton = nullptr;
    QLabel *m_logFolderSizeBytes = nullptr;
};
