/*
 * Carries the general options between their check boxes and three places: the backend settings,
 * the GUI settings and, for autostart, the OS abstraction. init must run before load, save and
 * hideAutoLogin, which use the borrowed pointers without checking them. save may ask the user a
 * question, because enabling autostart can need a system-specific preparation first. The driver
 * and reset actions touch no widget and are passed straight on.
 */
#include "dialogs/GeneralSettingsSection.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "messaging/VpnBackend.h"
#include "os/OsAbstraction.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>

void GeneralSettingsSection::init(QCheckBox *autostart, QCheckBox *autoConnect,
    QCheckBox *autoLogin, QCheckBox *stillActiveWarning, QWidget *tuntap_widget,
    QCheckBox *CheckTunTapOnConnect)
{
    m_autostart = autostart;
    m_autoConnect = autoConnect;
    m_autoLogin = autoLogin;
    m_stillActiveWarning = stillActiveWarning;
    m_tuntap_widget = tuntap_widget;
    m_CheckTunTapOnConnect = CheckTunTapOnConnect;
    // Linux needs no adapter driver: the row has nothing to offer here.
    m_tuntap_widget->hide();
}

void GeneralSettingsSection::load(
    BackendSettings &backendSettings, GuiSettings &guiSettings, OsAbstraction *osAbstraction)
{
    // Autostart is asked of the OS abstraction, as neither settings object is used for it here or
    // in save.
    m_autostart->setChecked(osAbstraction->isAutostartEnabled());
    m_autoConnect->setChecked(backendSettings.autoConnectOnStartup());
    m_autoLogin->setChecked(backendSettings.autoLoginOnConnect());
    m_stillActiveWarning->setChecked(guiSettings.isStillActiveWarningEnabled());
}

void GeneralSettingsSection::save(BackendSettings &backendSettings, GuiSettings &guiSettings,
    OsAbstraction *osAbstraction, QWidget *parent)
{
    backendSettings.setAutoConnectOnStartup(m_autoConnect->isChecked());
    backendSettings.setAutoLoginOnConnect(m_autoLogin->isChecked());
    guiSettings.setStillActiveWarningEnabled(m_stillActiveWarning->isChecked());
    if (m_autostart->isChecked()) {
        // The preconditions come before the enabling but do not decide it: after a No, or without
        // a question text, autostart is still enabled.
        runAutostartPreconditions(osAbstraction, parent);
        osAbstraction->enableAutostart();
    } else {
        osAbstraction->disableAutostart();
    }
}

void GeneralSettingsSection::hideAutoLogin()
{
    m_autoLogin->hide();
}

void GeneralSettingsSection::reinstallTunTapDriver(OsAbstraction *osAbstraction)
{
    osAbstraction->reinstallTunTapDriver();
}

void GeneralSettingsSection::resetDefaultConfig(VpnBackend *vpnBackend)
{
    vpnBackend->resetDefaultConfig();
}

// Returns at once where the system has no preconditions; otherwise they are executed only after a
// Yes.
void GeneralSettingsSection::runAutostartPreconditions(
    OsAbstraction *osAbstraction, QWidget *parent)
{
    if (!osAbstraction->autostartRequiresPreconditions())
        return;
    const QString question = osAbstraction->autostartPreconditionsQuestion();
    // Nothing is executed without consent, so a missing question ends here with a log line.
    if (question.isEmpty()) {
        qDebug("Warning: autostart requires system specific preconditions, but no confirmation "
               "question is set.");
        return;
    }
    const int answer = MessageBoxBuilder::exec(parent, question, QMessageBox::Yes | QMessageBox::No,
        2, QString(), QCoreApplication::translate("SettingsWidget", "Autostart on boot"),
        QMessageBox::No, 0, QSharedPointer<NullEventMessageCloser>::create());
    // Every result other than Yes counts as a refusal.
    if (answer == QMessageBox::Yes)
        osAbstraction->executeAutostartPreconditions();
    else
        qDebug("Do not execute autostart system specific preconditions. Autostart may not work "
               "as expected.");
}
