/*
 * Combines the user's leak setting with the system's IPv6 state, and leaves the process handed to
 * start untouched.
 */
#include "tunnels/wireguard/WireguardCommand.h"

#include "os/OsAbstraction.h"
#include "settings/BackendSettings.h"

WireguardCommand::WireguardCommand(OsAbstraction *os) : m_os(os) { }

bool WireguardCommand::isIpv6ProtectionRequired() const
{
    return BackendSettings().preventIpv6Leak() && m_os->isIPv6Enabled();
}

void WireguardCommand::start(QProcess &) { }
