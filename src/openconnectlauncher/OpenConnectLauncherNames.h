#pragma once

// What the client and the launcher next to it agree on.

// The one tun device an OpenConnect attempt uses. The launcher's and the
// script relay's file names are in base/InstalledFiles.h.
constexpr char openConnectInterfaceName[] = "kelvoran-oc";
