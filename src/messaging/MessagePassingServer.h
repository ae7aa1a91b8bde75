#pragma once

class VpnBackend;
class VpnFrontend;

// The backend end of a transport. It owns every backend handed to it, so a
// backend lives exactly as long as its server.
class MessagePassingServer {
public:
    virtual ~MessagePassingServer() = default;

    // Owned by the server; the backend reports to every client through it.
    virtual VpnFrontend *frontend() = 0;
    // Takes ownership; a null backend is ignored.
    virtual void addBackend(VpnBackend *backend) = 0;
};
