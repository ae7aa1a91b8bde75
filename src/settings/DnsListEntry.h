#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

// A named pair of name servers: one row of every DNS list and the entry sent
// with the request that sets the system's name servers.
class DnsListEntry {
public:
    DnsListEntry() = default;
    DnsListEntry(
        const QString &name, const QHostAddress &dns1, const QHostAddress &dns2, bool editable);

    // Asking for this entry restores the name servers obtained by DHCP.
    static const DnsListEntry &automaticDhcp();

    QString name() const { return m_name; }
    QHostAddress dns1() const { return m_dns1; }
    QHostAddress dns2() const { return m_dns2; }
    bool isEditable() const { return m_editable; }

    // Root writes the servers of the stored DNS choices into the resolver
    // configuration: only storable ones (isStorableIpAddress) are stored.
    bool hasStorableServers() const;

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" when a key is missing.
    static DnsListEntry fromJson(const QJsonObject &json);

    bool operator==(const DnsListEntry &other) const;
    bool operator!=(const DnsListEntry &other) const { return !(*this == other); }

private:
    QString m_name;
    QHostAddress m_dns1;
    QHostAddress m_dns2;
    bool m_editable = true;
};

// Over all four fields, like operator==, so sets of entries tell apart
// entries that share a name.
uint qHash(const DnsListEntry &entry, uint seed = 0);

Q_DECLARE_METATYPE(DnsListEntry)
