// The name-server keys of BackendSettings: the DNS actions of the three
// moments, the manager, the DNS stack recovery choice and the user's own DNS
// list.
#include "settings/BackendSettings.h"

#include "settings/DnsManagerPreference.h"
#include "settings/DnsRecoveryPreference.h"
#include "settings/PredefinedDnsListEntries.h"
#include "settings/isPlainIpAddress.h"

#include <QDebug>
#include <QHostAddress>

namespace {

// Holds its group in the path, so it resolves from the top level; the names given to dnsAction are
// relative to dnsGroup instead.
const QString customDnsArray = QStringLiteral("dns/custom-dns");
const QString dnsGroup = QStringLiteral("dns");

} // namespace

bool BackendSettings::refreshLocalDnsCache() const
{
    return boolValue(QStringLiteral("refresh-local-dns-cache"), true);
}

void BackendSettings::setRefreshLocalDnsCache(bool on)
{
    store().setValue(QStringLiteral("refresh-local-dns-cache"), on);
}

bool BackendSettings::blockOutsideDns() const
{
    return boolValue(QStringLiteral("block-outside-dns"), true);
}

void BackendSettings::setBlockOutsideDns(bool on)
{
    store().setValue(QStringLiteral("block-outside-dns"), on);
}

DnsManagerPreference *BackendSettings::dnsManagerPreference()
{
    return DnsManagerPreference::load(store());
}

void BackendSettings::setDnsManagerPreference(const DnsManagerPreference *manager)
{
    manager->save(store());
}

bool BackendSettings::isAdBlockingDnsPreferred()
{
    // QSettings resolves a key against the open group, so this full path needs the top level
    // whatever group a caller has open.
    TopLevelScope topLevel(store());
    return boolValue(QStringLiteral("dns/ad-blocking-dns-preferred"), false);
}

void BackendSettings::setAdBlockingDnsPreferred(bool on)
{
    TopLevelScope topLevel(store());
    store().setValue(QStringLiteral("dns/ad-blocking-dns-preferred"), on);
}

DnsPreferenceAction BackendSettings::dnsActionOnStart()
{
    return dnsAction(QStringLiteral("dns-action-onstart"));
}

bool BackendSettings::setDnsActionOnStart(const DnsPreferenceAction &action)
{
    return setDnsAction(QStringLiteral("dns-action-onstart"), action);
}

DnsPreferenceAction BackendSettings::dnsActionBeforeConnect()
{
    return dnsAction(QStringLiteral("dns-action-beforeconnect"));
}

bool BackendSettings::setDnsActionBeforeConnect(const DnsPreferenceAction &action)
{
    return setDnsAction(QStringLiteral("dns-action-beforeconnect"), action);
}

DnsPreferenceAction BackendSettings::dnsActionAfterConnect()
{
    return dnsAction(QStringLiteral("dns-action-afterconnect"));
}

bool BackendSettings::setDnsActionAfterConnect(const DnsPreferenceAction &action)
{
    return setDnsAction(QStringLiteral("dns-action-afterconnect"), action);
}

// Shared by the getters of the three moments, which differ only in the subgroup they name inside
// "dns".
DnsPreferenceAction BackendSettings::dnsAction(const QString &group)
{
    TopLevelScope topLevel(store());
    store().beginGroup(dnsGroup);
    // Held in a local so that the group is closed before returning; left open, later keys would
    // land under "dns/".
    const DnsPreferenceAction action = DnsPreferenceAction::load(store(), group);
    store().endGroup();
    return action;
}

bool BackendSettings::setDnsAction(const QString &group, const DnsPreferenceAction &action)
{
    TopLevelScope topLevel(store());
    store().beginGroup(dnsGroup);
    // The result waits until the group is closed, so a refused action leaves the store's group as
    // it was too.
    const bool saved = action.save(store(), group);
    store().endGroup();
    return saved;
}

int BackendSettings::recoverDnsStackOnConnect()
{
    TopLevelScope topLevel(store());
    return DnsRecoveryPreference::load(store()).value();
}

void BackendSettings::setRecoverDnsStackOnConnect(int preference)
{
    TopLevelScope topLevel(store());
    DnsRecoveryPreference(preference).save(store());
}

QList<DnsListEntry> BackendSettings::customDns()
{
    QList<DnsListEntry> entries;
    {
        TopLevelScope topLevel(store());
        // The loop is bounded by this size; the count that beginReadArray returns is not used.
        const int size = readableArraySize(customDnsArray);
        store().beginReadArray(customDnsArray);
        for (int index = 0; index < size; ++index) {
            store().setArrayIndex(index);
            const QString dns2 = stringValue(QStringLiteral("dns2"), QString());
            const QString dns1 = stringValue(QStringLiteral("dns1"), QString());
            const QString name = stringValue(QStringLiteral("name"), QString());
            // QSettings numbers array elements from 1 in the file while setArrayIndex counts from
            // 0, so index 0 gives "dns/custom-dns/1", the place as a reader of the file finds it.
            const QString where = customDnsArray + QStringLiteral("/%1").arg(index + 1);
            entries.append(DnsListEntry(name, plainIpAddressFromStored(dns1, where),
                plainIpAddressFromStored(dns2, where), true));
        }
        store().endArray();
    }
    predefinedDnsListEntries(entries);
    return entries;
}

bool BackendSettings::setCustomDns(const QList<DnsListEntry> &entries)
{
    // The whole list is checked before the store is touched, so one bad server cannot leave a
    // half-written list. Entries that are not editable are not checked, as they are not stored.
    for (const DnsListEntry &entry : entries) {
        if (entry.isEditable() && !entry.hasStorableServers()) {
            qWarning() << "BackendSettings: refusing a DNS list with servers that are no plain"
                       << "addresses";
            return false;
        }
    }
    TopLevelScope topLevel(store());
    // Writing an array only overwrites the elements it reaches. Going from three entries to one
    // without this would leave elements 2 and 3 in the file.
    store().remove(customDnsArray);
    store().beginWriteArray(customDnsArray);
    // Counts stored entries, not list positions: editable entries at positions 0 and 2 get indexes
    // 0 and 1, so the array has no gaps.
    int index = 0;
    for (const DnsListEntry &entry : entries) {
        if (!entry.isEditable())
            continue;
        store().setArrayIndex(index++);
        store().setValue(QStringLiteral("name"), entry.name());
        store().setValue(QStringLiteral("dns1"), entry.dns1().toString());
        store().setValue(QStringLiteral("dns2"), entry.dns2().toString());
    }
    store().endArray();
    return true;
}

QJsonObject BackendSettings::dnsAfterConnectToJson()
{
    // The ad-blocking preference wins: when it is on, the stored after-connect action is not even
    // read, and it stays in the store for when the preference is turned off.
    const DnsPreferenceAction action = isAdBlockingDnsPreferred()
        ? DnsPreferenceAction::adBlockingDns()
        : dnsActionAfterConnect();
    return QJsonObject { { QStringLiteral("dns-after-connect"), action.displayName() } };
}
