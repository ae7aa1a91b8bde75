/*
 * Asks each network interface the OS layer lists to remove its own kill switch setting from the
 * given store.
 */
#include "backend/KillSwitchInterfaceKeysImpl.h"

#include "os/NetworkInterfaceEntry.h"
#include "os/OsAbstraction.h"

void KillSwitchInterfaceKeysImpl::removeKillSwitchSettings(QSettings &store)
{
    const QList<NetworkInterfaceEntry> interfaces = m_os.getNetworkInterfaces();
    for (const NetworkInterfaceEntry &entry : interfaces)
        entry.removeKillSwitchSetting(store);
}
