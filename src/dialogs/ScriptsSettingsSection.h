#pragma once

class QWidget;
class BackendSettings;
class QCheckBox;
class QLineEdit;
class QString;

// The settings section of the scripts run around a connection: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class ScriptsSettingsSection {
public:
    void init(QCheckBox *doExecuteExternalScripts, QLineEdit *pathToBeforeConnectScript,
        QLineEdit *pathToAfterConnectScript, QLineEdit *pathToAfterDisconnectScript);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void selectBeforeConnectScript(QWidget *parent);
    void selectAfterConnectScript(QWidget *parent);
    void selectAfterDisconnectScript(QWidget *parent);
    void clearScripts();

private:
    // Lets the user choose a script file for the field, starting at its path.
    void selectScript(QWidget *parent, const QString &caption, QLineEdit *pathField);

    QCheckBox *m_doExecuteExternalScripts = nullptr;
    QLineEdit *m_pathToBeforeConnectScript = nullptr;
    QLineEdit *m_pathToAfterConnectScript = nullptr;
    QLineEdit *m_pathToAfterDisconnectScript = nullptr;
};
