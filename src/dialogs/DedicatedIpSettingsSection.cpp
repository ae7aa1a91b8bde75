#include "dialogs/DedicatedIpSettingsSection.h"

#include "dialogs/notBuiltYet.h"

#include <QPushButton>

void DedicatedIpSettingsSection::init(QListWidget *serverSitesDedicatedIpList,
    QPushButton *serverSitesDedicatedIpAdd, QPushButton *serverSitesDedicatedIpModify,
    QPushButton *serverSitesDedicatedIpRemove, QCheckBox *wireguardPriKeyRefreshCheckbox)
{
    m_serverSitesDedicatedIpList = serverSitesDedicatedIpList;
    m_serverSitesDedicatedIpAdd = serverSitesDedicatedIpAdd;
    m_serverSitesDedicatedIpModify = serverSitesDedicatedIpModify;
    m_serverSitesDedicatedIpRemove = serverSitesDedicatedIpRemove;
    m_wireguardPriKeyRefreshCheckbox = wireguardPriKeyRefreshCheckbox;
}

void DedicatedIpSettingsSection::load(BackendSettings &)
{
    notBuiltYet("DedicatedIpSettingsSection::load");
}

void DedicatedIpSettingsSection::save(BackendSettings &)
{
    notBuiltYet("DedicatedIpSettingsSection::save");
}

void DedicatedIpSettingsSection::focusAddButton()
{
    m_serverSitesDedicatedIpAdd->setFocus();
}

DefaultServerChange DedicatedIpSettingsSection::addServerSite(
    QWidget *, const QStringList &, BackendSettings &)
{
    notBuiltYet("DedicatedIpSettingsSection::addServerSite");
    return {};
}

DefaultServerChange DedicatedIpSettingsSection::modifyServerSite(
    QWidget *, const QStringList &, BackendSettings &)
{
    notBuiltYet("DedicatedIpSettingsSection::modifyServerSite");
    return {};
}

DefaultServerChange DedicatedIpSettingsSection::removeSelected(GuiSettings &, QWidget *)
{
    notBuiltYet("DedicatedIpSettingsSection::removeSelected");
    return {};
}

void DedicatedIpSettingsSection::onSelectionChanged()
{
    notBuiltYet("DedicatedIpSettingsSection::onSelectionChanged");
}
