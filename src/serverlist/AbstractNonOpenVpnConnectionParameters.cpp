/*
 * Answers every OpenVPN-only question with a fixed value (false, an empty string, port 0,
 * SecureTunnelNone or a default-constructed cipher), so callers can ask any connection's
 * parameters without first checking the tunnel type, and derived classes need not repeat them.
 */
#include "serverlist/AbstractNonOpenVpnConnectionParameters.h"

bool AbstractNonOpenVpnConnectionParameters::hasCipherOption() const
{
    return false;
}

bool AbstractNonOpenVpnConnectionParameters::hasAuthOption() const
{
    return false;
}

QString AbstractNonOpenVpnConnectionParameters::auth() const
{
    return QString();
}

SecureTunnelMode AbstractNonOpenVpnConnectionParameters::secureTunnelMode() const
{
    return SecureTunnelNone;
}

int AbstractNonOpenVpnConnectionParameters::shadowSocksPort() const
{
    return 0;
}

int AbstractNonOpenVpnConnectionParameters::wsTunnelPort() const
{
    return 0;
}

BackendOpenVpnConfigCipher AbstractNonOpenVpnConnectionParameters::cipherSettings() const
{
    return BackendOpenVpnConfigCipher();
}
