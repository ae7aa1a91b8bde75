#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"

#include <QString>

class VpnStateTracker;

// Puts the cipher profile on the command line and the remote, and reports the
// encryption the tunnel negotiated to the state tracker.
class CipherHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    enum VpnProtocol : int { OpenVpn = 0, OpenConnect = 1, WireGuard = 2 };

    CipherHandler(
        const BackendOpenVpnConfigCipher &cipher, VpnStateTracker &stateTracker, int vpnProtocol);

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onState(OpenVpnState &state) override;
    void onRemote(Remote &remote) override;
    void onControlChannelCipher(const QString &tlsVersion, const QString &cipher) override;
    void onDtlsCipher(const QString &dtlsVersion, const QString &cipher) override;

    void onConnecting(OpenVpnState &state) override;
    void onReconnecting(OpenVpnState &state) override;

private:
    void forgetNegotiated();

    BackendOpenVpnConfigCipher m_cipher;
    QString m_tlsVersion;
    VpnStateTracker &m_stateTracker;
    int m_vpnProtocol;
    QString m_dtlsVersion;
};
