#include "dialogs/AccountSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void AccountSettingsSection::init(QLabel *loginStatus, QPushButton *loginLogoutButton,
    QLineEdit *nextDueDateEdit, QLabel *nextDueDateWarningLabel)
{
    m_loginStatus = loginStatus;
    m_loginLogoutButton = loginLogoutButton;
    m_nextDueDateEdit = nextDueDateEdit;
    m_nextDueDateWarningLabel = nextDueDateWarningLabel;
}

void AccountSettingsSection::load(BackendSettings &)
{
    notBuiltYet("AccountSettingsSection::load");
}

void AccountSettingsSection::save(BackendSettings &)
{
    notBuiltYet("AccountSettingsSection::save");
}

void AccountSettingsSection::onLoginLogoutClicked(BackendSettings &, VpnBackend *)
{
    notBuiltYet("AccountSettingsSection::onLoginLogoutClicked");
}
