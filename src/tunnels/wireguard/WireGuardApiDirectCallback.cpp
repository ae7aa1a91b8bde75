/*
 * Answers the tunnel's requests from a setup record built once, in the constructor, out of the
 * user's configuration.
 */
#include "tunnels/wireguard/WireGuardApiDirectCallback.h"

#include "model/WireGuardConfig.h"
#include "os/NetmaskConverter.h"
#include "tunnels/wireguard/WireGuardApiCallbacks.h"

namespace {

// The user's own tunnel address stands as the gateway: a personal server
// names none.
WireGuardSetupConfig fromFile(const WireGuardConfig &config)
{
    // The file gives a prefix length where the record takes a net mask, so 24 becomes
    // 255.255.255.0.
    return WireGuardSetupConfig(config.publicKey().toUtf8(), config.presharedKey().toUtf8(),
        config.address(), NetmaskConverter().prefixLengthToNetmask(config.addressPrefixLength()),
        config.address(), config.endpointHost(), config.endpointPort(), config.dnsServers(),
        config.allowedIps(), config.allowedIpPrefixLengths());
}

} // namespace

WireGuardApiDirectCallback::WireGuardApiDirectCallback(
    const WireGuardConfig &config, WireGuardApiCallbacks *callbacks)
    : m_config(fromFile(config)), m_callbacks(callbacks)
{
}

void WireGuardApiDirectCallback::setupConnection(const QString &, const QString &, const QString &)
{
    // The callback runs inside this call, so the caller must be ready for the outcome before it
    // asks.
    m_callbacks->onSetupSuccess(m_config);
}

void WireGuardApiDirectCallback::setupConnectionForceDynamicIp(
    const QString &, const QString &, const QString &)
{
    // The file's address is fixed, so asking for a dynamic one changes nothing.
    m_callbacks->onSetupSuccess(m_config);
}

void WireGuardApiDirectCallback::tearDownConnection(const QString &)
{
    m_callbacks->onTeardownResponse();
}
