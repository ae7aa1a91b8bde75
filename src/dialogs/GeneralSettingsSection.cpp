#include "dialogs/GeneralSettingsSection.h"

#include "dialogs/notBuiltYet.h"

#include <QCheckBox>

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
}

void GeneralSettingsSection::load(BackendSettings &, GuiSettings &, OsAbstraction *)
{
    notBuiltYet("GeneralSettingsSection::load");
}

void GeneralSettingsSection::save(BackendSettings &, GuiSettings &, OsAbstraction *, QWidget *)
{
    notBuiltYet("GeneralSettingsSection::save");
}

void GeneralSettingsSection::hideAutoLogin()
{
    m_autoLogin->hide();
}

void GeneralSettingsSection::reinstallTunTapDriver(OsAbstraction *)
{
    notBuiltYet("GeneralSettingsSection::reinstallTunTapDriver");
}

void GeneralSettingsSection::resetDefaultConfig(VpnBackend *)
{
    notBuiltYet("GeneralSettingsSection::resetDefaultConfig");
}
