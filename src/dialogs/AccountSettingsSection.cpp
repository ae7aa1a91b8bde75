/*
 * Shows the login state in four widgets of the settings dialog and lets the button change it. init
 * must come before load or a click, which use the stored widget pointers. load and a logout both
 * go through showLoginState, which sets the widgets from the login flag and due date; a login
 * request writes its own interim texts instead.
 */
#include "dialogs/AccountSettingsSection.h"

#include "messaging/VpnBackend.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int dueDateWarningDays = 7;

QString translated(const char *text)
{
    // Translations are looked up under this fixed context; under another one the source text would
    // be shown.
    return QCoreApplication::translate("SettingsWidget", text);
}

} // namespace

void AccountSettingsSection::init(QLabel *loginStatus, QPushButton *loginLogoutButton,
    QLineEdit *nextDueDateEdit, QLabel *nextDueDateWarningLabel)
{
    m_loginStatus = loginStatus;
    m_loginLogoutButton = loginLogoutButton;
    m_nextDueDateEdit = nextDueDateEdit;
    m_nextDueDateWarningLabel = nextDueDateWarningLabel;
}

void AccountSettingsSection::load(BackendSettings &backendSettings)
{
    showLoginState(backendSettings.isLoggedIn(), backendSettings.nextDueDate());
}

// The button acts at once; nothing waits for Save.
void AccountSettingsSection::save(BackendSettings &) { }

void AccountSettingsSection::showLoginState(bool loggedIn, const QDate &dueDate, const QDate &today)
{
    m_nextDueDateEdit->setReadOnly(true);
    if (!loggedIn) {
        m_loginStatus->setText(translated("You are logged out."));
        m_loginLogoutButton->setText(translated("Login"));
        m_nextDueDateEdit->setText(QStringLiteral("N/A"));
        m_nextDueDateWarningLabel->hide();
        return;
    }
    m_loginStatus->setText(translated("You are logged in."));
    m_loginLogoutButton->setText(translated("Logout"));
    if (!dueDate.isValid()) {
        m_nextDueDateEdit->setText(QStringLiteral("N/A"));
        m_nextDueDateWarningLabel->hide();
        return;
    }
    m_nextDueDateEdit->setText(dueDate.toString(QStringLiteral("yyyy-MM-dd")));
    // With today at 1 June the limit is 8 June: a due date of 7 June shows the warning, 8 June
    // does not, and a past date does.
    m_nextDueDateWarningLabel->setVisible(dueDate < today.addDays(dueDateWarningDays));
}

void AccountSettingsSection::onLoginLogoutClicked(
    BackendSettings &backendSettings, VpnBackend *vpnBackend)
{
    // The stored state decides, not the button's label, so a change since load is respected.
    if (backendSettings.isLoggedIn()) {
        vpnBackend->logoutRequested();
        // Whatever the backend stored by the time the call returned.
        showLoginState(backendSettings.isLoggedIn(), backendSettings.nextDueDate());
        return;
    }
    vpnBackend->loginRequested();
    // The main window takes the login; this dialog does not learn its outcome.
    m_loginStatus->setText(translated("Login requested. Please login in main window..."));
    m_loginLogoutButton->setText(translated("Login"));
    m_loginLogoutButton->setEnabled(false);
    m_nextDueDateEdit->setReadOnly(true);
    m_nextDueDateEdit->setText(QStringLiteral("N/A"));
    m_nextDueDateWarningLabel->hide();
}
