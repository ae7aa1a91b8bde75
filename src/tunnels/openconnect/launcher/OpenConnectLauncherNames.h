#pragma once

// What the client and the launcher next to it agree on.

// The one tun device an OpenConnect attempt uses.
constexpr char openConnectInterfaceName[] = "kelvoran-oc";
// The launcher's and the script relay's file names in the application's directory.
constexpr char openConnectLauncherName[] = "openconnect";
constexpr char vpncScriptRelayName[] = "vpnc-script";
