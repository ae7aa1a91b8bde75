/*
 * Deletes the stored user name and password once the user has confirmed it. load enables the
 * button only while there are credentials to delete. The deletion goes straight to the backend
 * settings, which leaves save with nothing to write.
 */
#include "dialogs/CredentialsSettingsSection.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QPushButton>

void CredentialsSettingsSection::init(QPushButton *forgetCredentials)
{
    m_forgetCredentials = forgetCredentials;
}

void CredentialsSettingsSection::load(BackendSettings &backendSettings)
{
    m_forgetCredentials->setEnabled(backendSettings.hasLoginCredentials());
}

void CredentialsSettingsSection::save(BackendSettings &) { }

void CredentialsSettingsSection::forgetCredentials(
    BackendSettings &backendSettings, QWidget *parent)
{
    const int answer = MessageBoxBuilder::exec(parent,
        QCoreApplication::translate("SettingsWidget", "Deleting username and password!"),
        QMessageBox::Ok | QMessageBox::Cancel, 2,
        QCoreApplication::translate("SettingsWidget", "Are you sure?"),
        QCoreApplication::translate("SettingsWidget", "Warning"), QMessageBox::Cancel, 0,
        QSharedPointer<NullEventMessageCloser>::create());
    // Any result other than Ok keeps the credentials.
    if (answer != QMessageBox::Ok)
        return;
    // At once: the credentials are gone even when the dialog is cancelled.
    backendSettings.removeLoginCredentials();
    // Matches what load would set now that nothing is stored, so the question can not be asked
    // again for nothing.
    m_forgetCredentials->setEnabled(false);
}
