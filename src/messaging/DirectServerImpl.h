#pragma once

#include "messaging/MessagePassingServer.h"
#include "messaging/VpnBackendDispatcher.h"
#include "messaging/VpnFrontendDispatcher.h"

// The backend end of the in-process transport: commands and events are plain
// calls, the messages passed by reference with no encoding.
class DirectServerImpl : public MessagePassingServer {
public:
    DirectServerImpl() = default;
    DirectServerImpl(const DirectServerImpl &) = delete;
    DirectServerImpl &operator=(const DirectServerImpl &) = delete;

    VpnFrontend *frontend() override { return &m_frontendDispatcher; }
    void addBackend(VpnBackend *backend) override;

    // For the direct client, which registers in the one and commands the other.
    VpnFrontendDispatcher &frontendDispatcher() { return m_frontendDispatcher; }
    VpnBackendDispatcher &backendDispatcher() { return m_backendDispatcher; }

private:
    // Destroyed in reverse order: the backends go first, so a backend can
    // still report while it is being destroyed.
    VpnFrontendDispatcher m_frontendDispatcher;
    VpnBackendDispatcher m_backendDispatcher;
};
