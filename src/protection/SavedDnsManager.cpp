/*
 * Keeps the key of one DNS manager in root's persistent state and finds the manager again by
 * comparing that key with those available now.
 */
#include "protection/SavedDnsManager.h"

#include "os/linux/RootStateDirectory.h"
#include "settings/DnsManagerPreference.h"

namespace {

const QString recordName = QStringLiteral("dns-manager");

} // namespace

const DnsManagerPreference *SavedDnsManager::read()
{
    // trimmed() takes off the newline that write() adds; with it still there the key would not
    // match.
    const QString key = QString::fromUtf8(
        RootStateDirectory::read(RootStateDirectory::Kind::Persistent, recordName)
            .value_or(QByteArray())
            .trimmed());
    for (const DnsManagerPreference *manager : DnsManagerPreference::availableManagers()) {
        if (manager->key() == key)
            return manager;
    }
    return DnsManagerPreference::linuxResolvConf();
}

// The manager must not be null, as its key is what gets recorded.
bool SavedDnsManager::write(const DnsManagerPreference *manager, QString *problem)
{
    return RootStateDirectory::write(
        RootStateDirectory::Kind::Persistent, recordName, manager->key().toUtf8() + '\n', problem);
}
