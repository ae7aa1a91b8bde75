/*
 * Turns a choice of name servers into settings keys and back, and into the list of addresses to
 * apply. A choice is a number plus an entry; the entry carries the servers of the custom, VPN and
 * ad blocking choices and stays default-built for None and Pushed. Saving writes both parts into
 * one group, while loading rebuilds the built-in choices from their text alone and reads the entry
 * keys only for a custom one. Both open and close the group themselves, relative to the group the
 * caller's store is in.
 */
#include "settings/DnsPreferenceAction.h"

#include "settings/isPlainIpAddress.h"

#include <QDebug>
#include <QSettings>

namespace {

const QString preferenceKey = QStringLiteral("dnspreference");
const QString nameKey = QStringLiteral("dnslistentry-name");
const QString dns1Key = QStringLiteral("dnslistentry-dns1");
const QString dns2Key = QStringLiteral("dnslistentry-dns2");
const QString editableKey = QStringLiteral("dnslistentry-iseditable");

const QString noneText = QStringLiteral("DNS_PREFERENCE_NONE");
const QString customText = QStringLiteral("DNS_PREFERENCE_CUSTOM");
const QString pushedText = QStringLiteral("DNS_PREFERENCE_PUSHED");
const QString vpnText = QStringLiteral("DNS_PREFERENCE_VPN");
const QString adBlockingText = QStringLiteral("DNS_PREFERENCE_AD_BLOCKING");

// load() compares its group argument with this text, so the caller has to pass exactly this name
// for the after-connect default to apply.
const QString afterConnectGroup = QStringLiteral("dns-action-afterconnect");

QString storedText(int preference)
{
    switch (preference) {
    case DnsPreferenceAction::customValue:
        return customText;
    case DnsPreferenceAction::pushedValue:
        return pushedText;
    case DnsPreferenceAction::vpnValue:
        return vpnText;
    case DnsPreferenceAction::adBlockingValue:
        return adBlockingText;
    // None shares this branch, so the result is one of the five texts that load() recognises,
    // whatever the number.
    default:
        return noneText;
    }
}

// The settings dialog keeps these as item data.
void registerMetaType()
{
    qRegisterMetaType<DnsPreferenceAction>("DnsPreferenceAction");
}
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

DnsPreferenceAction::DnsPreferenceAction(int preference, const DnsListEntry &entry)
    : m_preference(preference), m_entry(entry)
{
}

DnsPreferenceAction DnsPreferenceAction::none()
{
    return DnsPreferenceAction();
}

DnsPreferenceAction DnsPreferenceAction::pushedDns()
{
    return DnsPreferenceAction(pushedValue, DnsListEntry());
}

// load() calls this for a stored VPN choice and ignores the servers stored beside it, so a changed
// address here also reaches users who picked the entry earlier.
DnsPreferenceAction DnsPreferenceAction::vpnDns()
{
    return DnsPreferenceAction(vpnValue,
        DnsListEntry(QStringLiteral("VPN DNS"), QHostAddress(QStringLiteral("10.9.0.1")),
            QHostAddress(QStringLiteral("10.8.0.1")), false));
}

DnsPreferenceAction DnsPreferenceAction::adBlockingDns()
{
    const QHostAddress server(QStringLiteral("10.26.0.1"));
    return DnsPreferenceAction(
        adBlockingValue, DnsListEntry(QStringLiteral("Ad Blocking DNS"), server, server, false));
}

DnsPreferenceAction DnsPreferenceAction::fromCustomEntry(const DnsListEntry &entry)
{
    return DnsPreferenceAction(customValue, entry);
}

QList<DnsPreferenceAction> DnsPreferenceAction::builtInActions()
{
    return { vpnDns(), adBlockingDns() };
}

QString DnsPreferenceAction::displayName() const
{
    switch (m_preference) {
    case noneValue:
        return QStringLiteral("None");
    case customValue:
        return m_entry.name();
    case pushedValue:
        return QStringLiteral("Pushed DNS");
    case vpnValue:
        return QStringLiteral("VPN DNS");
    case adBlockingValue:
        return QStringLiteral("Ad Blocking DNS");
    default:
        qDebug() << "Error: DnsPreferenceAction with no DisplayName";
        return QString();
    }
}

QStringList DnsPreferenceAction::nameServers() const
{
    if (m_preference != customValue && m_preference != vpnValue && m_preference != adBlockingValue)
        return {};
    QStringList servers;
    // A null address is skipped: a custom entry with only the first server set gives a list of
    // one, and an entry with neither gives an empty list, just as None does.
    for (const QHostAddress &server : { m_entry.dns1(), m_entry.dns2() }) {
        if (!server.isNull())
            servers.append(server.toString());
    }
    return servers;
}

bool DnsPreferenceAction::save(QSettings &store, const QString &group) const
{
    // Checked before the group is opened, so a refusal leaves the earlier stored choice and the
    // store's current group as they were. The check runs for None and Pushed too, on their
    // default-built entry.
    if (!m_entry.hasStorableServers()) {
        qWarning() << "DnsPreferenceAction: refusing to store name servers that are no plain"
                   << "addresses in" << group;
        return false;
    }
    store.beginGroup(group);
    store.setValue(preferenceKey, storedText(m_preference));
    store.setValue(nameKey, m_entry.name());
    store.setValue(dns1Key, m_entry.dns1().toString());
    store.setValue(dns2Key, m_entry.dns2().toString());
    // Written as the words load() compares with; a text other than "true" reads back as not
    // editable.
    store.setValue(
        editableKey, m_entry.isEditable() ? QStringLiteral("true") : QStringLiteral("false"));
    store.endGroup();
    return true;
}

DnsPreferenceAction DnsPreferenceAction::load(QSettings &store, const QString &group)
{
    store.beginGroup(group);
    // The last branch below only logs, so this start value is what it returns.
    DnsPreferenceAction result = pushedDns();
    const QString text
        = store.value(preferenceKey, group == afterConnectGroup ? pushedText : noneText).toString();
    if (text == noneText) {
        result = none();
    } else if (text == pushedText) {
        result = pushedDns();
    } else if (text == vpnText) {
        result = vpnDns();
    } else if (text == adBlockingText) {
        result = adBlockingDns();
    } else if (text == customText) {
        // Without stored entry keys a custom choice is the OpenDNS pair.
        const bool editable
            = store.value(editableKey, QStringLiteral("false")).toString() == QLatin1String("true");
        const QString dns2 = store.value(dns2Key, QStringLiteral("208.67.220.220")).toString();
        const QString dns1 = store.value(dns1Key, QStringLiteral("208.67.222.222")).toString();
        const QString name = store.value(nameKey, QStringLiteral("OpenDNS")).toString();
        result = fromCustomEntry(DnsListEntry(name, plainIpAddressFromStored(dns1, group),
            plainIpAddressFromStored(dns2, group), editable));
    } else {
        qDebug() << "Error: DNS_PREFERENCE not found!";
    }
    // Reached from every branch, because a group left open would put the caller's later keys
    // underneath it.
    store.endGroup();
    return result;
}

void DnsPreferenceAction::migrateAfterConnectNoneToPushed(QSettings &store)
{
    // With nothing stored, load() already gives Pushed here, so only a None that was really stored
    // causes a write. Running this again changes nothing, but a None saved in between is turned
    // into Pushed as well.
    if (load(store, afterConnectGroup).dnsPreference() == noneValue)
        pushedDns().save(store, afterConnectGroup);
}

bool DnsPreferenceAction::operator==(const DnsPreferenceAction &other) const
{
    // The entry counts too, so two custom actions with the same servers under different names are
    // different.
    return m_preference == other.m_preference && m_entry == other.m_entry;
}
