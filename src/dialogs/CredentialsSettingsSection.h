#pragma once

class QWidget;
class BackendSettings;
class QPushButton;

// The settings section of forgetting the stored credentials: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class CredentialsSettingsSection {
public:
    void init(QPushButton *forgetCredentials);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);

    // Operations of the widgets this section owns, reached from the frame.
    void forgetCredentials(BackendSettings &backendSettings, QWidget *parent);

private:
    QPushButton *m_forgetCredentials = nullptr;
};
