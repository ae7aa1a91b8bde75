#pragma once

#include <QString>

class DnsManagerPreference;

// The DNS manager that saved the name servers of the DNS stack's layers, in
// root's state beside them: the clean-up puts them back through the same
// one, without reading the user's settings.
class SavedDnsManager {
public:
    // The recorded manager; /etc/resolv.conf's, the default, when none is
    // recorded or the record names no available one.
    static const DnsManagerPreference *read();
    // False, with why in problem when one is given, when it is not on record.
    static bool write(const DnsManagerPreference *manager, QString *problem = nullptr);
};
