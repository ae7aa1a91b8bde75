#pragma once

#include "settings/DnsListEntry.h"

#include <QList>
#include <QMetaType>
#include <QStringList>

class QSettings;

// What happens to the machine's name servers at one moment of a connection
// ("dns-action-onstart", "dns-action-beforeconnect", "dns-action-afterconnect").
class DnsPreferenceAction {
public:
    static constexpr int noneValue = 0;
    static constexpr int customValue = 1;
    static constexpr int pushedValue = 2;
    static constexpr int vpnValue = 3;
    static constexpr int adBlockingValue = 4;

    // The None action.
    DnsPreferenceAction() = default;

    static DnsPreferenceAction none();
    static DnsPreferenceAction pushedDns();
    static DnsPreferenceAction vpnDns();
    static DnsPreferenceAction adBlockingDns();
    static DnsPreferenceAction fromCustomEntry(const DnsListEntry &entry);
    // The provider's entries offered beside the user's own.
    static QList<DnsPreferenceAction> builtInActions();

    int dnsPreference() const { return m_preference; }
    DnsListEntry customEntry() const { return m_entry; }
    QString displayName() const;
    // The addresses to apply; empty for None and Pushed.
    QStringList nameServers() const;

    // Refused, with a log line and nothing written, when a server is not
    // storable (isStorableIpAddress).
    bool save(QSettings &store, const QString &group) const;
    // Unknown stored texts give the Pushed action; nothing stored gives None,
    // or Pushed for the after-connect moment. Stored servers are read through
    // plainIpAddressFromStored.
    static DnsPreferenceAction load(QSettings &store, const QString &group);
    // Older versions stored None after connecting where Pushed was meant. The
    // store must be in the group "dns".
    static void migrateAfterConnectNoneToPushed(QSettings &store);

    bool operator==(const DnsPreferenceAction &other) const;
    bool operator!=(const DnsPreferenceAction &other) const { return !(*this == other); }

private:
    DnsPreferenceAction(int preference, const DnsListEntry &entry);

    int m_preference = noneValue;
    DnsListEntry m_entry;
};

Q_DECLARE_METATYPE(DnsPreferenceAction)
