#pragma once

#include "messaging/MessagePassingClient.h"

#include <QSharedPointer>

class DirectServerImpl;

// The GUI end of the in-process transport. Its dispatcher is registered as a
// frontend of the server's, which replays the backend's state to it on
// connecting, and which keeps it alive when the client goes first.
class DirectClientImpl : public MessagePassingClient {
public:
    // The server must outlive the client.
    explicit DirectClientImpl(DirectServerImpl &server);

    // Null until connectToServer().
    VpnBackend *backend() override { return m_backend; }
    VpnFrontendDispatcher *frontendDispatcher() override { return m_frontendDispatcher.data(); }
    void connectToServer() override;

private:
    DirectServerImpl *m_server;
    QSharedPointer<VpnFrontendDispatcher> m_frontendDispatcher;
    VpnBackend *m_backend = nullptr;
};
