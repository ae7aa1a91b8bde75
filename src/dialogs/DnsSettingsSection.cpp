/*
 * Moves the DNS preferences between BackendSettings and the widgets of a form. init has to run
 * first, since the other methods work through the pointers it stores; load then fills the widgets
 * and save reads them back. The static DNS list is held in m_dnsList, which feeds the three action
 * combos, is edited through DnsListDialog and reaches the settings only in save. Whenever it may
 * have changed, fillDnsActionCombos rebuilds the combos and tries to keep their choices.
 */
#include "dialogs/DnsSettingsSection.h"

#include "dialogs/DnsListDialog.h"
#include "dialogs/SystemNameServerSettingDialog.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "protection/DnsJson.h"
#include "settings/BackendSettings.h"
#include "settings/DnsManagerPreference.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/DnsRecoveryPreference.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

namespace {

constexpr int warningIcon = 3;

// A free function has no tr(), so the translation context is named here by hand.
QString translated(const char *text)
{
    return QCoreApplication::translate("DnsSettingsSection", text);
}

// Data that is no action reads as None.
DnsPreferenceAction currentAction(const QComboBox *combo)
{
    // With no current item, as in a combo not yet filled, currentData() is an invalid QVariant and
    // the result is None.
    const QVariant data = combo->currentData(Qt::UserRole);
    return data.canConvert<DnsPreferenceAction>() ? data.value<DnsPreferenceAction>()
                                                  : DnsPreferenceAction::none();
}

// The first item carrying the value becomes current; with none the combo
// keeps its choice.
template<typename Value> void selectValue(QComboBox *combo, const Value &value)
{
    for (int index = 0; index < combo->count(); ++index) {
        const QVariant data = combo->itemData(index, Qt::UserRole);
        // The type is tested first because value() of foreign data gives a default-constructed
        // Value, which could equal the one searched for.
        if (data.canConvert<Value>() && data.value<Value>() == value) {
            combo->setCurrentIndex(index);
            return;
        }
    }
}

void addAction(QComboBox *combo, const DnsPreferenceAction &action)
{
    combo->addItem(action.displayName(), QVariant::fromValue(action));
}

} // namespace

DnsSettingsSection::DnsSettingsSection()
{
    predefinedDnsListEntries(m_dnsList);
}

void DnsSettingsSection::init(QCheckBox *blockOutsideDns, QCheckBox *refreshDNSCache,
    QPushButton *cleanDNSCache, QCheckBox *lookupHostnameBeforeConnecting, QLabel *dnsManagerLabel,
    QComboBox *dnsManagerComboBox, QRadioButton *useAdBlockDns, QRadioButton *useCustomDns,
    QLabel *onStartDnsLabel, QComboBox *onStartDnsComboBox, QLabel *beforeConnectDnsLabel,
    QComboBox *beforeConnectDnsComboBox, QLabel *afterConnectDnsLabel,
    QComboBox *afterConnectDnsComboBox, QComboBox *recoverDNSStackOnStart)
{
    m_blockOutsideDns = blockOutsideDns;
    m_refreshDNSCache = refreshDNSCache;
    m_cleanDNSCache = cleanDNSCache;
    m_lookupHostnameBeforeConnecting = lookupHostnameBeforeConnecting;
    m_dnsManagerLabel = dnsManagerLabel;
    m_dnsManagerComboBox = dnsManagerComboBox;
    m_useAdBlockDns = useAdBlockDns;
    m_useCustomDns = useCustomDns;
    m_onStartDnsLabel = onStartDnsLabel;
    m_onStartDnsComboBox = onStartDnsComboBox;
    m_beforeConnectDnsLabel = beforeConnectDnsLabel;
    m_beforeConnectDnsComboBox = beforeConnectDnsComboBox;
    m_afterConnectDnsLabel = afterConnectDnsLabel;
    m_afterConnectDnsComboBox = afterConnectDnsComboBox;
    m_recoverDNSStackOnStart = recoverDNSStackOnStart;
    m_blockOutsideDns->show();
    m_dnsManagerLabel->show();
    m_dnsManagerComboBox->show();
}

void DnsSettingsSection::load(BackendSettings &backendSettings)
{
    // Emptied first so that loading again does not add the choices twice.
    m_recoverDNSStackOnStart->clear();
    for (const int value : { DnsRecoveryPreference::autoRecover, DnsRecoveryPreference::forget }) {
        const DnsRecoveryPreference preference(value);
        m_recoverDNSStackOnStart->addItem(
            preference.displayName(), QVariant::fromValue(preference));
    }
    // A stored value equal to neither choice leaves the first item, autoRecover, current, as a
    // combo selects the first item added to it when empty.
    selectValue(m_recoverDNSStackOnStart,
        DnsRecoveryPreference(backendSettings.recoverDnsStackOnConnect()));

    m_blockOutsideDns->setChecked(backendSettings.blockOutsideDns());
    const bool adBlocking = backendSettings.isAdBlockingDnsPreferred();
    m_useAdBlockDns->setChecked(adBlocking);
    m_useCustomDns->setChecked(!adBlocking);
    // The radios' signals apply this only when their state changes.
    setDnsActionCombosEnabled(!adBlocking);

    // The order matters: the combos are filled from m_dnsList, and a stored action that names a
    // custom entry can be selected only once its item exists. An action without an item leaves the
    // choice made by fillDnsActionCombos.
    m_dnsList = backendSettings.customDns();
    fillDnsActionCombos();
    selectValue(m_afterConnectDnsComboBox, backendSettings.dnsActionAfterConnect());
    // The early rows stay shown also when both are None: otherwise those
    // choices, None by default, could never be made here.
    selectValue(m_onStartDnsComboBox, backendSettings.dnsActionOnStart());
    selectValue(m_beforeConnectDnsComboBox, backendSettings.dnsActionBeforeConnect());

    m_dnsManagerComboBox->clear();
    for (DnsManagerPreference *manager : DnsManagerPreference::availableManagers())
        m_dnsManagerComboBox->addItem(manager->displayName(), QVariant::fromValue(manager));
    // The items hold pointers, so this matches only if the settings return the same manager object
    // that availableManagers() listed.
    selectValue(m_dnsManagerComboBox, backendSettings.dnsManagerPreference());

    m_refreshDNSCache->setChecked(backendSettings.refreshLocalDnsCache());
    m_cleanDNSCache->setEnabled(DnsJson::localFileExists());
    m_lookupHostnameBeforeConnecting->setChecked(backendSettings.lookupHostnameBeforeConnecting());
}

void DnsSettingsSection::save(BackendSettings &backendSettings)
{
    const QVariant recovery = m_recoverDNSStackOnStart->currentData(Qt::UserRole);
    backendSettings.setRecoverDnsStackOnConnect(recovery.canConvert<DnsRecoveryPreference>()
            ? recovery.value<DnsRecoveryPreference>().value()
            : DnsRecoveryPreference::autoRecover);
    backendSettings.setBlockOutsideDns(m_blockOutsideDns->isChecked());
    backendSettings.setCustomDns(m_dnsList);
    backendSettings.setAdBlockingDnsPreferred(m_useAdBlockDns->isChecked());
    // Saved also while ad blocking has the combos disabled: a disabled combo keeps its current
    // item, so the custom choices are still there after switching back.
    backendSettings.setDnsActionOnStart(currentAction(m_onStartDnsComboBox));
    backendSettings.setDnsActionBeforeConnect(currentAction(m_beforeConnectDnsComboBox));
    backendSettings.setDnsActionAfterConnect(currentAction(m_afterConnectDnsComboBox));
    const QVariant manager = m_dnsManagerComboBox->currentData(Qt::UserRole);
    backendSettings.setDnsManagerPreference(manager.canConvert<DnsManagerPreference *>()
            ? manager.value<DnsManagerPreference *>()
            : DnsManagerPreference::defaultManager());
    backendSettings.setRefreshLocalDnsCache(m_refreshDNSCache->isChecked());
    backendSettings.setLookupHostnameBeforeConnecting(
        m_lookupHostnameBeforeConnecting->isChecked());
}

void DnsSettingsSection::fillDnsActionCombos()
{
    // Read before the combos are cleared, which loses the choices.
    const DnsPreferenceAction onStart = currentAction(m_onStartDnsComboBox);
    const DnsPreferenceAction beforeConnect = currentAction(m_beforeConnectDnsComboBox);
    const DnsPreferenceAction afterConnect = currentAction(m_afterConnectDnsComboBox);
    for (QComboBox *combo :
        { m_onStartDnsComboBox, m_beforeConnectDnsComboBox, m_afterConnectDnsComboBox })
        combo->clear();
    // The first item added to an empty combo becomes current, so None or the pushed DNS is what
    // remains when an earlier choice is not found again below.
    addAction(m_onStartDnsComboBox, DnsPreferenceAction::none());
    addAction(m_beforeConnectDnsComboBox, DnsPreferenceAction::none());
    addAction(m_afterConnectDnsComboBox, DnsPreferenceAction::pushedDns());
    // The built-in actions go only into the after-connect combo. With two custom entries the other
    // two combos have three items each, None included, and this one has three plus the built-ins.
    for (const DnsPreferenceAction &action : DnsPreferenceAction::builtInActions())
        addAction(m_afterConnectDnsComboBox, action);
    for (const DnsListEntry &entry : qAsConst(m_dnsList)) {
        const DnsPreferenceAction action = DnsPreferenceAction::fromCustomEntry(entry);
        for (QComboBox *combo :
            { m_onStartDnsComboBox, m_beforeConnectDnsComboBox, m_afterConnectDnsComboBox })
            combo->addItem(entry.name(), QVariant::fromValue(action));
    }
    selectValue(m_onStartDnsComboBox, onStart);
    selectValue(m_beforeConnectDnsComboBox, beforeConnect);
    selectValue(m_afterConnectDnsComboBox, afterConnect);
}

void DnsSettingsSection::setDnsActionCombosEnabled(bool enabled)
{
    const QString labelSheet = enabled ? QStringLiteral("QLabel { color : white; }")
                                       : QStringLiteral("QLabel { color : grey; }");
    for (QLabel *label : { m_onStartDnsLabel, m_beforeConnectDnsLabel, m_afterConnectDnsLabel })
        label->setStyleSheet(labelSheet);
    for (QComboBox *combo :
        { m_onStartDnsComboBox, m_beforeConnectDnsComboBox, m_afterConnectDnsComboBox })
        combo->setEnabled(enabled);
}

void DnsSettingsSection::editStaticDns(QWidget *parent)
{
    // The built-in entries are added for display only: the dialog lists them and keeps their names
    // from being reused, but its entries() start from m_dnsList and do not gain them.
    QSet<DnsListEntry> shownEntries(m_dnsList.cbegin(), m_dnsList.cend());
    for (const DnsPreferenceAction &action : DnsPreferenceAction::builtInActions())
        shownEntries.insert(action.customEntry());
    // Entries chosen in a combo are passed as in use, which bars them from being edited or
    // removed, so the refill below finds them again by value.
    const QList<DnsListEntry> entriesInUse { currentAction(m_onStartDnsComboBox).customEntry(),
        currentAction(m_beforeConnectDnsComboBox).customEntry(),
        currentAction(m_afterConnectDnsComboBox).customEntry() };
    DnsListDialog dialog(m_dnsList, shownEntries, entriesInUse, parent);
    if (dialog.exec() == QDialog::Accepted)
        m_dnsList = dialog.entries();
    // Refilled after Cancel too; each combo keeps its choice by value.
    fillDnsActionCombos();
}

void DnsSettingsSection::onAdBlockDnsToggled(bool checked)
{
    // Opposite sense to onCustomDnsToggled: with ad blocking checked and custom unchecked, both
    // calls disable the combos, so their order does not matter.
    setDnsActionCombosEnabled(!checked);
}

void DnsSettingsSection::onCustomDnsToggled(bool checked)
{
    setDnsActionCombosEnabled(checked);
}

void DnsSettingsSection::setSystemDns(VpnBackend *vpnBackend, QWidget *parent)
{
    // Gets m_dnsList as it stands, including edits not saved yet. The outcome is only logged here.
    SystemNameServerSettingDialog dialog(vpnBackend, m_dnsList, parent);
    if (dialog.exec() == QDialog::Accepted)
        qDebug("System NameServer are changed");
    else
        qDebug("System NameServer changing: operation aborted");
}

void DnsSettingsSection::cleanDnsCache(QWidget *parent)
{
    if (!DnsJson::removeLocalFile()) {
        MessageBoxBuilder::exec(parent, translated("Local DNS cache could not be deleted."),
            QMessageBox::Ok, warningIcon, QString(), QString(), QMessageBox::NoButton, 0,
            QSharedPointer<NullEventMessageCloser>::create());
    }
    // load sets this again from DnsJson::localFileExists(), so the button returns if a file is
    // there at the next load.
    m_cleanDNSCache->setEnabled(false);
}
