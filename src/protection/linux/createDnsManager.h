#pragma once

#include "protection/linux/SystemdResolve.h"

#include <QSharedPointer>

class DnsManager;
class DnsManagerPreference;

// A fresh DNS manager for one operation: systemd-resolved for the preference
// of id 2, /etc/resolv.conf for every other id. Lets ResolveCtlNotFound
// through when systemd-resolved is chosen and resolvectl is missing. The
// tools are there only for tests.
QSharedPointer<DnsManager> createDnsManager(
    const DnsManagerPreference *preference, const SystemdResolveTools &tools = {});
