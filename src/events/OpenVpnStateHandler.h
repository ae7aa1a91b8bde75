#pragma once

class OpenVpnState;

// One callback per tunnel state, for handlers that react to particular states:
// they implement onState as one call of dispatch on themselves.
class OpenVpnStateHandler {
public:
    virtual void onConnecting(OpenVpnState &state) = 0;
    virtual void onTcpConnect(OpenVpnState &state) = 0;
    virtual void onWait(OpenVpnState &state) = 0;
    virtual void onResolve(OpenVpnState &state) = 0;
    virtual void onAuth(OpenVpnState &state) = 0;
    virtual void onGetConfig(OpenVpnState &state) = 0;
    virtual void onAssignIp(OpenVpnState &state) = 0;
    virtual void onAddRoutes(OpenVpnState &state) = 0;
    virtual void onConnected(OpenVpnState &state) = 0;
    virtual void onReconnecting(OpenVpnState &state) = 0;
    virtual void onExiting(OpenVpnState &state) = 0;
    virtual void onOtherState(OpenVpnState &state) = 0;

    // Calls the callback of target that means the state's type; a type
    // outside 0 to 11 calls nothing.
    static void dispatch(OpenVpnStateHandler &target, OpenVpnState &state);

protected:
    ~OpenVpnStateHandler() = default;
};
