/*
 * Empty bodies for the state callbacks, so a derived handler reacts only to the states it
 * overrides. When dispatch selects a callback that was not overridden, the call ends here and the
 * state is left unchanged.
 */
#include "events/OpenVpnStateNullHandler.h"

void OpenVpnStateNullHandler::onConnecting(OpenVpnState &) { }
void OpenVpnStateNullHandler::onTcpConnect(OpenVpnState &) { }
void OpenVpnStateNullHandler::onWait(OpenVpnState &) { }
void OpenVpnStateNullHandler::onResolve(OpenVpnState &) { }
void OpenVpnStateNullHandler::onAuth(OpenVpnState &) { }
void OpenVpnStateNullHandler::onGetConfig(OpenVpnState &) { }
void OpenVpnStateNullHandler::onAssignIp(OpenVpnState &) { }
void OpenVpnStateNullHandler::onAddRoutes(OpenVpnState &) { }
void OpenVpnStateNullHandler::onConnected(OpenVpnState &) { }
void OpenVpnStateNullHandler::onReconnecting(OpenVpnState &) { }
void OpenVpnStateNullHandler::onExiting(OpenVpnState &) { }
void OpenVpnStateNullHandler::onOtherState(OpenVpnState &) { }
