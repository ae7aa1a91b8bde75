/*
 * Turns the type number of a state into one callback on the target, through a table of member
 * function pointers indexed by that number. The callbacks are virtual, so the target's own
 * override runs.
 */
#include "events/OpenVpnStateHandler.h"

#include "events/OpenVpnState.h"

#include <iterator>

void OpenVpnStateHandler::dispatch(OpenVpnStateHandler &target, OpenVpnState &state)
{
    // By meaning, not by slot: RESOLVE is type 2 and WAIT type 3.
    static void (OpenVpnStateHandler::*const callbacks[])(OpenVpnState &) = {
        &OpenVpnStateHandler::onConnecting,
        &OpenVpnStateHandler::onTcpConnect,
        &OpenVpnStateHandler::onResolve,
        &OpenVpnStateHandler::onWait,
        &OpenVpnStateHandler::onAuth,
        &OpenVpnStateHandler::onGetConfig,
        &OpenVpnStateHandler::onAssignIp,
        &OpenVpnStateHandler::onAddRoutes,
        &OpenVpnStateHandler::onConnected,
        &OpenVpnStateHandler::onReconnecting,
        &OpenVpnStateHandler::onExiting,
        &OpenVpnStateHandler::onOtherState,
    };
    // The table index is the enum value, so a new OpenVpnState::Type needs its entry at the same
    // position.
    const int type = state.type();
    // The type is a plain int that the public state constructor takes unchecked; without this test
    // a value such as 12 would read past the twelve entries.
    if (type < 0 || type >= int(std::size(callbacks)))
        return;
    (target.*callbacks[type])(state);
}
