/*
 * Carries the cipher profile to the tunnel and the negotiated encryption back to the state
 * tracker. Before the start it sets the cipher options and asks for the remote query, which lets
 * onRemote() put in the profile's port. Each CONNECTING or RECONNECTING wipes the reported values
 * until the tunnel announces new ones.
 */
#include "openvpn/CipherHandler.h"

#include "base/DtlsVersion.h"
#include "events/AbstractVpnCommand.h"
#include "events/VpnStateTracker.h"
#include "serverlist/Remote.h"

#include <QDebug>

CipherHandler::CipherHandler(
    const BackendOpenVpnConfigCipher &cipher, VpnStateTracker &stateTracker, int vpnProtocol)
    : m_cipher(cipher), m_stateTracker(stateTracker), m_vpnProtocol(vpnProtocol)
{
}

void CipherHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    command.enableRemoteQuery();
    command.setCipherOptions(m_cipher);
}

void CipherHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void CipherHandler::onRemote(Remote &remote)
{
    // Without a valid profile the remote keeps the port it came with.
    if (m_cipher.isValid())
        remote.setPort(m_cipher.port());
}

void CipherHandler::onConnecting(OpenVpnState &)
{
    forgetNegotiated();
}

void CipherHandler::onReconnecting(OpenVpnState &)
{
    forgetNegotiated();
}

void CipherHandler::forgetNegotiated()
{
    // Cleared first, because the two reports below are built from these members.
    m_tlsVersion.clear();
    m_dtlsVersion.clear();
    m_stateTracker.updateTlsInfo(false, shortTlsVersion(m_tlsVersion), QString());
    m_stateTracker.updateDtlsInfo(dtlsVersionNumber(m_dtlsVersion), QString());
}

void CipherHandler::onControlChannelCipher(const QString &tlsVersion, const QString &cipher)
{
    switch (m_vpnProtocol) {
    case OpenVpn: {
        // "DHE-" also matches inside "ECDHE-". TLS 1.3 suite names don't tell the key exchange, so
        // there the version decides.
        const bool isPfs = cipher.contains(QLatin1String("DHE-"))
            || cipher.contains(QLatin1String("ECDHE-"))
            || tlsVersion.contains(QLatin1String("v1.3"));
        m_tlsVersion = tlsVersion;
        m_stateTracker.updateTlsInfo(isPfs, shortTlsVersion(tlsVersion), QString());
        break;
    }
    case OpenConnect: {
        bool isPfs = true;
        QString cipherText;
        // The prefix is cut off by its length: "DHE-" is 4 characters and "ECDHE-" 6, so
        // "ECDHE-RSA-AES256" is reported as "RSA-AES256". Any other name counts as not forward
        // secret and leaves the cipher text empty.
        if (cipher.startsWith(QLatin1String("DHE-")))
            cipherText = cipher.mid(4);
        else if (cipher.startsWith(QLatin1String("ECDHE-")))
            cipherText = cipher.mid(6);
        else
            isPfs = false;
        m_tlsVersion = tlsVersion;
        m_stateTracker.updateTlsInfo(isPfs, shortTlsVersion(tlsVersion), cipherText);
        break;
    }
    case WireGuard:
        // WireGuard negotiates no cipher, so fixed values are reported and both arguments are
        // ignored.
        m_stateTracker.updateTlsInfo(true, QStringLiteral("n/a"), QStringLiteral("ChaCha20"));
        break;
    default:
        qDebug() << "Warning, unexpected VPNProtocol";
    }
}

void CipherHandler::onDtlsCipher(const QString &dtlsVersion, const QString &cipher)
{
    // DTLS is reported for OpenConnect alone; other protocols leave the stored version untouched.
    if (m_vpnProtocol != OpenConnect) {
        qDebug() << "Warning, unexpected VPNProtocol";
        return;
    }
    m_dtlsVersion = dtlsVersion;
    m_stateTracker.updateDtlsInfo(dtlsVersionNumber(dtlsVersion), cipher);
}
