#include "dialogs/PersonalRemoteVpnSettingsSection.h"

#include "dialogs/notBuiltYet.h"

void PersonalRemoteVpnSettingsSection::init(QListWidget *serverSitesPersonalRemoteVpnList,
    QPushButton *serverSitesPersonalRemoteVpnRemove, QLabel *serverSitesPersonalRemoteVpnLink)
{
    m_serverSitesPersonalRemoteVpnList = serverSitesPersonalRemoteVpnList;
    m_serverSitesPersonalRemoteVpnRemove = serverSitesPersonalRemoteVpnRemove;
    m_serverSitesPersonalRemoteVpnLink = serverSitesPersonalRemoteVpnLink;
}

void PersonalRemoteVpnSettingsSection::load(BackendSettings &)
{
    notBuiltYet("PersonalRemoteVpnSettingsSection::load");
}

void PersonalRemoteVpnSettingsSection::save(BackendSettings &)
{
    notBuiltYet("PersonalRemoteVpnSettingsSection::save");
}

DefaultServerChange PersonalRemoteVpnSettingsSection::addEntry(QWidget *, BackendSettings &)
{
    notBuiltYet("PersonalRemoteVpnSettingsSection::addEntry");
    return {};
}

DefaultServerChange PersonalRemoteVpnSettingsSection::removeSelected(GuiSettings &, QWidget *)
{
    notBuiltYet("PersonalRemoteVpnSettingsSection::removeSelected");
    return {};
}

void PersonalRemoteVpnSettingsSection::onSelectionChanged()
{
    notBuiltYet("PersonalRemoteVpnSettingsSection::onSelectionChanged");
}
