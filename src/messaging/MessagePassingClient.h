#pragma once

class VpnBackend;
class VpnFrontendDispatcher;

// The GUI end of a transport. backend() may be null until connectToServer().
class MessagePassingClient {
public:
    virtual ~MessagePassingClient() = default;

    // Not owned by the caller.
    virtual VpnBackend *backend() = 0;
    // Belongs to the client; the GUI registers its frontends in it.
    virtual VpnFrontendDispatcher *frontendDispatcher() = 0;
    virtual void connectToServer() = 0;
};
