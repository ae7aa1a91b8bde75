/*
 * Binds IPv6 while the command line is prepared and unbinds it on either ending, even when nothing
 * was bound, so unbindIpv6() must tolerate that.
 */
#include "openvpn/BindIpv6Handler.h"

#include "events/AbstractVpnCommand.h"
#include "os/OsAbstraction.h"

BindIpv6Handler::BindIpv6Handler(OsAbstraction &os) : m_os(os) { }

void BindIpv6Handler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    if (command.isIpv6ProtectionRequired())
        m_os.bindIpv6();
}

void BindIpv6Handler::onOpenVpnFailedToStart()
{
    m_os.unbindIpv6();
}

void BindIpv6Handler::onOpenVpnTerminated()
{
    m_os.unbindIpv6();
}
