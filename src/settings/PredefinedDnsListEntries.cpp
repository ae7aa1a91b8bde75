/*
 * Builds the built-in resolver entries and prepends them to the caller's list in place; calling it
 * twice on one list adds them twice.
 */
#include "settings/PredefinedDnsListEntries.h"

void predefinedDnsListEntries(QList<DnsListEntry> &entries)
{
    const auto builtIn = [](const char *name, const char *dns1, const char *dns2) {
        return DnsListEntry(QString::fromLatin1(name), QHostAddress(QString::fromLatin1(dns1)),
            QHostAddress(QString::fromLatin1(dns2)), false);
    };
    const QList<DnsListEntry> resolvers {
        builtIn("Level3", "4.2.2.2", "4.2.2.3"),
        builtIn("Google", "8.8.8.8", "8.8.4.4"),
        builtIn("OpenDNS", "208.67.222.222", "208.67.220.220"),
        builtIn("Cloudflare", "1.1.1.1", "1.0.0.1"),
        builtIn("Quad9", "9.9.9.9", ""),
        builtIn("China DNS", "159.65.37.178", "142.93.66.45"),
    };
    // The joined list is complete before entries is overwritten, so the caller's own entries
    // survive.
    entries = resolvers + entries;
}
