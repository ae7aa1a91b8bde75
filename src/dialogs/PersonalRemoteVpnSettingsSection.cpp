/*
 * Shows the stored WireGuard entries as a list, lets the user add and remove them, and writes the
 * list back only when it changed. Each row carries its whole entry as item data, so the list
 * widget itself is the working copy between load and save. Adding or removing marks the list as
 * changed; load and save clear that mark. A change of the default server is not carried out here
 * but returned to the caller as a DefaultServerChange.
 */
#include "dialogs/PersonalRemoteVpnSettingsSection.h"

#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/removeSelectedServerSites.h"
#include "gui/ProviderWebPage.h"
#include "gui/openLink.h"
#include "model/CountryCode.h"
#include "model/WireGuardConfig.h"
#include "serverlist/DedicatedIpDescription.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// An item whose data is no entry gives an empty one, so callers need no check of their own.
WireGuardConfig entryOf(const QListWidgetItem *item)
{
    const QVariant data = item->data(Qt::UserRole);
    return data.canConvert<WireGuardConfig>() ? data.value<WireGuardConfig>() : WireGuardConfig();
}

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsWidget", text);
}

} // namespace

void PersonalRemoteVpnSettingsSection::init(QListWidget *serverSitesPersonalRemoteVpnList,
    QPushButton *serverSitesPersonalRemoteVpnRemove, QLabel *serverSitesPersonalRemoteVpnLink)
{
    m_serverSitesPersonalRemoteVpnList = serverSitesPersonalRemoteVpnList;
    m_serverSitesPersonalRemoteVpnRemove = serverSitesPersonalRemoteVpnRemove;
    m_serverSitesPersonalRemoteVpnLink = serverSitesPersonalRemoteVpnLink;
    // Links of rich texts go through the one rule of what may be opened.
    m_serverSitesPersonalRemoteVpnLink->setOpenExternalLinks(false);
    // The label is both sender and context, so the connection ends with it and holds no pointer to
    // this section.
    QObject::connect(m_serverSitesPersonalRemoteVpnLink, &QLabel::linkActivated,
        m_serverSitesPersonalRemoteVpnLink, [](const QString &link) { openLink(QUrl(link)); });
    showIntroduction(0);
}

void PersonalRemoteVpnSettingsSection::load(BackendSettings &backendSettings)
{
    fillList(backendSettings.wireGuardCustomConfigs());
    showIntroduction(backendSettings.unreadableWireGuardCustomConfigCount());
    // What load has just shown equals what is stored, so a save straight after it writes nothing.
    m_listChanged = false;
}

void PersonalRemoteVpnSettingsSection::save(BackendSettings &backendSettings)
{
    // The store carries the entries it cannot read over, each still readable
    // at its new place.
    if (!m_listChanged)
        return;
    QList<WireGuardConfig> entries;
    for (int row = 0; row < m_serverSitesPersonalRemoteVpnList->count(); ++row)
        entries.append(entryOf(m_serverSitesPersonalRemoteVpnList->item(row)));
    backendSettings.setWireGuardCustomConfigs(entries);
    m_listChanged = false;
}

DefaultServerChange PersonalRemoteVpnSettingsSection::addEntry(QWidget *parent, BackendSettings &)
{
    PersonalRemoteVpnEntryDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const WireGuardConfig entry = dialog.entry();
    // Without an endpoint host there is no server to list, so the list and the default stay as
    // they are.
    if (entry.endpointHost().isEmpty())
        return {};
    const KelvoranServerSite site = customWireGuardSite(entry);
    // The description is the text of a row, so equal descriptions count as the same entry: the
    // existing row is selected, and nothing is added or made default.
    const QList<QListWidgetItem *> same = m_serverSitesPersonalRemoteVpnList->findItems(
        dedicatedIpDescription(site), Qt::MatchExactly);
    if (!same.isEmpty()) {
        m_serverSitesPersonalRemoteVpnList->setCurrentItem(same.first());
        return {};
    }
    addItem(entry);
    m_listChanged = true;
    return dialog.isSetAsDefault() ? DefaultServerChange::makeDefault(site.serverSiteId())
                                   : DefaultServerChange();
}

DefaultServerChange PersonalRemoteVpnSettingsSection::removeSelected(
    const QString &defaultServerSiteId, QWidget *parent)
{
    // The row count shows whether something was removed; a call that leaves all rows in place does
    // not mark the list as changed.
    const int before = m_serverSitesPersonalRemoteVpnList->count();
    const DefaultServerChange change = removeSelectedServerSites(m_serverSitesPersonalRemoteVpnList,
        defaultServerSiteId, parent, [](const QListWidgetItem *item) {
            // The id is computed from the row's entry in the same way as in addEntry, so both name
            // a server alike.
            return customWireGuardSite(entryOf(item)).serverSiteId();
        });
    if (m_serverSitesPersonalRemoteVpnList->count() != before)
        m_listChanged = true;
    return change;
}

void PersonalRemoteVpnSettingsSection::onSelectionChanged()
{
    m_serverSitesPersonalRemoteVpnRemove->setEnabled(
        !m_serverSitesPersonalRemoteVpnList->selectedItems().isEmpty());
}

void PersonalRemoteVpnSettingsSection::fillList(const QList<WireGuardConfig> &entries)
{
    m_serverSitesPersonalRemoteVpnList->clear();
    for (const WireGuardConfig &entry : entries) {
        if (customWireGuardSite(entry).isDedicatedIp())
            addItem(entry);
    }
    m_serverSitesPersonalRemoteVpnList->sortItems(Qt::AscendingOrder);
}

QListWidgetItem *PersonalRemoteVpnSettingsSection::addItem(const WireGuardConfig &entry)
{
    // Passing the list to the constructor inserts the row, and the list owns the item from then
    // on.
    auto *item = new QListWidgetItem(QIcon(CountryCode::lookup(entry.countryCode())->flagPngPath()),
        dedicatedIpDescription(customWireGuardSite(entry)), m_serverSitesPersonalRemoteVpnList);
    item->setData(Qt::UserRole, QVariant::fromValue(entry));
    return item;
}

void PersonalRemoteVpnSettingsSection::showIntroduction(int hiddenEntries)
{
    // Both placeholders are filled by one arg call. Filled one after the other, an escape such as
    // %2F in the encoded address would be taken for the second placeholder.
    QString text = tr("Enter your Personal Remote VPN configuration here.")
        + QStringLiteral("<br><p><a href=\"%1\" style=\"color: #ffffff; text-decoration: "
                         "underline;\">%2</a></p>")
              .arg(providerWebPage(ProviderPage::WebStore).toString(QUrl::FullyEncoded),
                  tr("Read more and buy here"));
    // The count passed for %n also lets a translation choose between singular and plural; with a
    // count of 0 the paragraph is left out.
    if (hiddenEntries > 0)
        text += QStringLiteral("<p>%1</p>")
                    .arg(QCoreApplication::translate("SettingsWidget",
                        "%n stored configuration(s) cannot be read and are not shown.", nullptr,
                        hiddenEntries));
    m_serverSitesPersonalRemoteVpnLink->setText(text);
}
