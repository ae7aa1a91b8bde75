#pragma once

#include <QDate>

class VpnBackend;
class BackendSettings;
class QLabel;
class QLineEdit;
class QPushButton;

// The settings section of the login state and the next due date: borrows its widgets from the form
// in init, fills them in load and writes them back in save.
class AccountSettingsSection {
public:
    void init(QLabel *loginStatus, QPushButton *loginLogoutButton, QLineEdit *nextDueDateEdit,
        QLabel *nextDueDateWarningLabel);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings);
    // The warning shows from seven days before the due date on; today is given by tests.
    void showLoginState(
        bool loggedIn, const QDate &dueDate, const QDate &today = QDate::currentDate());

    // Operations of the widgets this section owns, reached from the frame.
    void onLoginLogoutClicked(BackendSettings &backendSettings, VpnBackend *vpnBackend);

private:
    QLabel *m_loginStatus = nullptr;
    QPushButton *m_loginLogoutButton = nullptr;
    QLineEdit *m_nextDueDateEdit = nullptr;
    QLabel *m_nextDueDateWarningLabel = nullptr;
};
