/*
 * Picks the manager by comparing preference ids. The preference is read unchecked, so it must not
 * be null.
 */
#include "protection/linux/createDnsManager.h"

#include "protection/linux/ResolvConf.h"
#include "settings/DnsManagerPreference.h"

QSharedPointer<DnsManager> createDnsManager(
    const DnsManagerPreference *preference, const SystemdResolveTools &tools)
{
    if (preference->id() == DnsManagerPreference::linuxSystemD()->id())
        return QSharedPointer<SystemdResolve>::create(tools);
    return QSharedPointer<ResolvConf>::create();
}
