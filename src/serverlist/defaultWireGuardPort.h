#pragma once

// The port of a VPN server's WireGuard setup API when nothing names another:
// the tunnel starts with it and dedicated-IP records fall back to it.
constexpr int defaultWireGuardPort()
{
    return 1443;
}
