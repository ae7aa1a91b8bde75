#include "dialogs/CredentialsSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void CredentialsSettingsSection::init(QPushButton *forgetCredentials)
{
    m_forgetCredentials = forgetCredentials;
}

void CredentialsSettingsSection::load(BackendSettings &)
{
    notBuiltYet("CredentialsSettingsSection::load");
}

void CredentialsSettingsSection::save(BackendSettings &)
{
    notBuiltYet("CredentialsSettingsSection::save");
}

void CredentialsSettingsSection::forgetCredentials(BackendSettings &, QWidget *)
{
    notBuiltYet("CredentialsSettingsSection::forgetCredentials");
}
