#pragma once

class BackendSettings;
class QPushButton;

// The settings section of forgetting the stored credentials: borrows its widgets from the form in
// init, fills them in load and writes them back in save.
class CredentialsSettingsSection {
public:
    void init(QPushButton *forgetCredentials);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);

private:
    QPushButton *m_forgetCredentials = nullptr;
};
