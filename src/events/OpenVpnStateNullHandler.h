/*
 * Supplies a default for each pure virtual callback, so a subclass can be instantiated after
 * overriding just a few. A callback added to OpenVpnStateHandler needs a default here too, or
 * subclasses that do not implement it become abstract.
 */
#pragma once

#include "events/OpenVpnStateHandler.h"

// Ignores every state; state handlers override the callbacks they need.
class OpenVpnStateNullHandler : public OpenVpnStateHandler {
public:
    void onConnecting(OpenVpnState &state) override;
    void onTcpConnect(OpenVpnState &state) override;
    void onWait(OpenVpnState &state) override;
    void onResolve(OpenVpnState &state) override;
    void onAuth(OpenVpnState &state) override;
    void onGetConfig(OpenVpnState &state) override;
    void onAssignIp(OpenVpnState &state) override;
    void onAddRoutes(OpenVpnState &state) override;
    void onConnected(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;
    void onExiting(OpenVpnState &state) override;
    void onOtherState(OpenVpnState &state) override;
};
