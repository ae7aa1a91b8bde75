#include "openvpn/FireWallHandler.h"

#include "events/UpDownEnvironment.h"
#include "protection/VpnInterface.h"

FireWallHandler::FireWallHandler(QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend)
    : m_interface(std::move(interface)),
      m_parameters(std::move(parameters)),
      m_pools(pools),
      m_frontend(frontend)
{
}

FireWallHandler::~FireWallHandler()
{
    releaseGuard();
}

void FireWallHandler::onUp(UpDownEnvironment &environment)
{
    m_interface->setInterfaceName(environment.deviceName());
}

void FireWallHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void FireWallHandler::onConnected(OpenVpnState &)
{
    if (m_guard)
        return;
    // Made for the device and remote the interface knows now; null when the
    // firewall tools are missing, so the next CONNECTED tries again.
    m_guard = m_interface->createLanBlocker();
}

void FireWallHandler::onReconnecting(OpenVpnState &)
{
    releaseGuard();
}

void FireWallHandler::onOpenVpnFailedToStart()
{
    releaseGuard();
}

void FireWallHandler::onOpenVpnTerminated()
{
    releaseGuard();
}

void FireWallHandler::releaseGuard()
{
    // Emptied before the guard goes: its destructor runs iptables.
    const QSharedPointer<LanBlokerAbstract> guard = std::move(m_guard);
    m_guard.reset();
}
