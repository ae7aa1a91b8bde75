/*
 * Keeps a named pair of DNS servers as a value that can be stored as JSON, compared and hashed.
 * toJson and fromJson share four key names, so an object written by one has what the other
 * requires. Equality and qHash cover the same four members, as a hash container needs.
 */
#include "settings/DnsListEntry.h"

#include "model/JsonMessageException.h"
#include "settings/isPlainIpAddress.h"

#include <QHash>

namespace {

const QString nameKey = QStringLiteral("name");
const QString dns1Key = QStringLiteral("dns-1");
const QString dns2Key = QStringLiteral("dns-2");
const QString editableKey = QStringLiteral("editable");

// The settings dialog keeps these as item data.
void registerMetaType()
{
    qRegisterMetaType<DnsListEntry>("DnsListEntry");
}
// Runs the registration when the program or library is loaded, before main, so no caller has to.
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

DnsListEntry::DnsListEntry(
    const QString &name, const QHostAddress &dns1, const QHostAddress &dns2, bool editable)
    : m_name(name), m_dns1(dns1), m_dns2(dns2), m_editable(editable)
{
}

const DnsListEntry &DnsListEntry::automaticDhcp()
{
    static const DnsListEntry entry(
        QStringLiteral("Set DNS to automatic (DHCP)"), QHostAddress(), QHostAddress(), false);
    return entry;
}

bool DnsListEntry::hasStorableServers() const
{
    return isStorableIpAddress(m_dns1) && isStorableIpAddress(m_dns2);
}

QJsonObject DnsListEntry::toJson() const
{
    return QJsonObject { { nameKey, m_name }, { dns1Key, m_dns1.toString() },
        { dns2Key, m_dns2.toString() }, { editableKey, m_editable } };
}

DnsListEntry DnsListEntry::fromJson(const QJsonObject &json)
{
    // A missing key throws, but a wrong value does not: text that is no address becomes a null
    // QHostAddress, which hasStorableServers can be asked about.
    for (const QString &key : { nameKey, dns1Key, dns2Key, editableKey }) {
        if (!json.contains(key))
            throw JsonMessageException(QStringLiteral("Json malformed"));
    }
    return DnsListEntry(json.value(nameKey).toString(),
        QHostAddress(json.value(dns1Key).toString()), QHostAddress(json.value(dns2Key).toString()),
        json.value(editableKey).toBool(false));
}

bool DnsListEntry::operator==(const DnsListEntry &other) const
{
    return m_name == other.m_name && m_dns1 == other.m_dns1 && m_dns2 == other.m_dns2
        && m_editable == other.m_editable;
}

// Each hash seeds the next, so swapping the two servers generally changes the result.
uint qHash(const DnsListEntry &entry, uint seed)
{
    seed = qHash(entry.name(), seed);
    seed = qHash(entry.dns1(), seed);
    seed = qHash(entry.dns2(), seed);
    return qHash(entry.isEditable(), seed);
}
