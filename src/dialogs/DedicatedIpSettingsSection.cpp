/*
 * Manages the list of dedicated IP servers and the check box for refreshing the WireGuard key
 * before connecting. Each list item carries its complete site as item data, so the widget itself
 * is the working copy between load and save. Adding and modifying share runEntryDialog, which puts
 * the new item in and replaces one with the same address. These edits and the removal of selected
 * items set m_listChanged, without which save leaves the stored list alone. Where an edit affects
 * the default server, the method returns that change to its caller and does not apply it.
 */
#include "dialogs/DedicatedIpSettingsSection.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/removeSelectedServerSites.h"
#include "model/CountryCode.h"
#include "serverlist/DedicatedIpDescription.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/StoredServerSites.h"
#include "settings/BackendSettings.h"

#include <QCheckBox>
#include <QDebug>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>

namespace {

// An item without a site in its data gives a default-constructed one, so callers always get a
// value.
KelvoranServerSite siteOf(const QListWidgetItem *item)
{
    const QVariant data = item->data(Qt::UserRole);
    return data.canConvert<KelvoranServerSite>() ? data.value<KelvoranServerSite>()
                                                 : KelvoranServerSite();
}

} // namespace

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

void DedicatedIpSettingsSection::load(BackendSettings &backendSettings)
{
    m_wireguardPriKeyRefreshCheckbox->setChecked(
        backendSettings.refreshWireGuardPriKeyBeforeConnecting());
    fillList(dedicatedIps(backendSettings));
    // Reset after the fill, as the list now shows what is stored.
    m_listChanged = false;
}

void DedicatedIpSettingsSection::save(BackendSettings &backendSettings)
{
    backendSettings.setRefreshWireGuardPriKeyBeforeConnecting(
        m_wireguardPriKeyRefreshCheckbox->isChecked());
    // An untouched list is not written, so the stored sites stay as they are, even if they were
    // changed elsewhere since load.
    if (!m_listChanged)
        return;
    // Rebuilt in list order from the sites inside the items; the visible text plays no part.
    QList<KelvoranServerSite> sites;
    for (int row = 0; row < m_serverSitesDedicatedIpList->count(); ++row)
        sites.append(siteOf(m_serverSitesDedicatedIpList->item(row)));
    setDedicatedIps(backendSettings, sites);
    m_listChanged = false;
}

void DedicatedIpSettingsSection::focusAddButton()
{
    m_serverSitesDedicatedIpAdd->setFocus(Qt::OtherFocusReason);
}

DefaultServerChange DedicatedIpSettingsSection::addServerSite(
    QWidget *parent, const QStringList &usedAddresses, BackendSettings &)
{
    ServerSiteEntryDialog dialog(parent);
    dialog.setUsedAddresses(usedAddresses);
    return runEntryDialog(dialog);
}

DefaultServerChange DedicatedIpSettingsSection::modifyServerSite(
    QWidget *parent, const QStringList &usedAddresses, BackendSettings &backendSettings)
{
    ServerSiteEntryDialog dialog(parent);
    dialog.setUsedAddresses(usedAddresses);
    const QList<QListWidgetItem *> selected = m_serverSitesDedicatedIpList->selectedItems();
    // selected.first() needs a non-empty list, so this has to be tested before the dialog is
    // filled.
    if (selected.isEmpty()) {
        qDebug("Error: Modify button clicked but selection list is empty");
        return {};
    }
    dialog.loadServerSite(siteOf(selected.first()), backendSettings);
    return runEntryDialog(dialog);
}

DefaultServerChange DedicatedIpSettingsSection::removeSelected(
    const QString &defaultServerSiteId, QWidget *parent)
{
    const int before = m_serverSitesDedicatedIpList->count();
    const DefaultServerChange change
        = removeSelectedServerSites(m_serverSitesDedicatedIpList, defaultServerSiteId, parent,
            [](const QListWidgetItem *item) { return siteOf(item).serverSiteId(); });
    // The returned change concerns the default server only, so comparing the counts is what shows
    // whether items were really removed.
    if (m_serverSitesDedicatedIpList->count() != before)
        m_listChanged = true;
    return change;
}

QStringList DedicatedIpSettingsSection::removeServerManaged()
{
    QStringList removed;
    // Runs from the last row up because a deletion shifts the rows after it. Deleting row 1 of 0,
    // 1, 2 turns row 2 into row 1, which a loop counting up would then skip. The ids are therefore
    // returned in reverse list order.
    for (int row = m_serverSitesDedicatedIpList->count() - 1; row >= 0; --row) {
        const KelvoranServerSite site = siteOf(m_serverSitesDedicatedIpList->item(row));
        if (!site.isServerManaged())
            continue;
        removed.append(site.serverSiteId());
        delete m_serverSitesDedicatedIpList->item(row);
    }
    return removed;
}

void DedicatedIpSettingsSection::onSelectionChanged()
{
    const QList<QListWidgetItem *> selected = m_serverSitesDedicatedIpList->selectedItems();
    // The dialog edits a single site, so exactly one must be selected, and one managed by the
    // server can not be modified. The size is tested first because first() must not be called on
    // an empty list. Removing is open to any selection.
    m_serverSitesDedicatedIpModify->setEnabled(
        selected.size() == 1 && !siteOf(selected.first()).isServerManaged());
    m_serverSitesDedicatedIpRemove->setEnabled(!selected.isEmpty());
}

void DedicatedIpSettingsSection::fillList(const QList<KelvoranServerSite> &sites)
{
    m_serverSitesDedicatedIpList->clear();
    for (const KelvoranServerSite &site : sites) {
        if (site.isDedicatedIp())
            addItem(site);
    }
    // Items sort by their text, the description, and not by address or id.
    m_serverSitesDedicatedIpList->sortItems(Qt::AscendingOrder);
}

void DedicatedIpSettingsSection::addItem(const KelvoranServerSite &site)
{
    // Giving the list as the parent inserts the item into it and makes the list its owner.
    // runEntryDialog relies on the new item being the last row.
    auto *item = new QListWidgetItem(QIcon(CountryCode::lookup(site.countryCode())->flagPngPath()),
        dedicatedIpDescription(site), m_serverSitesDedicatedIpList);
    item->setData(Qt::UserRole, QVariant::fromValue(site));
}

DefaultServerChange DedicatedIpSettingsSection::runEntryDialog(ServerSiteEntryDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    KelvoranServerSite site = dialog.serverSite();
    QListWidgetItem *replaced = nullptr;
    // The match is by dedicated IP and not by selection, and the search ends at the first hit. It
    // has to run before addItem, or the new item could be found as its own predecessor.
    for (int row = 0; row < m_serverSitesDedicatedIpList->count() && !replaced; ++row) {
        QListWidgetItem *item = m_serverSitesDedicatedIpList->item(row);
        if (siteOf(item).dedicatedIp() == site.dedicatedIp())
            replaced = item;
    }
    if (replaced) {
        // The form has no key field: an edited entry keeps the key it was
        // stored with, or WireGuard to that server would stop working.
        site.setWireGuardKeyData(siteOf(replaced).wireGuardKeyData());
    }
    addItem(site);
    // The new item is the last row only until the sort below, so its pointer is fetched now; the
    // pointer stays valid when the row changes.
    QListWidgetItem *added
        = m_serverSitesDedicatedIpList->item(m_serverSitesDedicatedIpList->count() - 1);
    if (replaced) {
        // Deleted only after its key has been copied. Replacing B in A, B, C gives A, B, C, B2,
        // then A, C, B2, and the sort moves B2 to its place by description. The new item is made
        // current in place of the deleted one.
        delete replaced;
        m_serverSitesDedicatedIpList->setCurrentItem(added);
    }
    m_serverSitesDedicatedIpList->sortItems(Qt::AscendingOrder);
    m_listChanged = true;
    // The site itself reaches the settings only through save, while the wish to make it the
    // default is handed to the caller right away.
    return dialog.isSetAsDefault() ? DefaultServerChange::makeDefault(site.serverSiteId())
                                   : DefaultServerChange();
}
