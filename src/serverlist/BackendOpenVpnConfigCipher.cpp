/*
 * Keeps one set of OpenVPN connection settings, checked once as a whole in the constructor. A
 * refused set is logged and none of its values is stored; toString() tells the two cases apart by
 * m_isValid. The free function at the end shortens TLS version names for display.
 */
#include "serverlist/BackendOpenVpnConfigCipher.h"

#include <QDebug>
#include <QStringList>

namespace {

bool acceptable(int port, unsigned stunnelPort, const QString &tlsCrypt, const QString &tlsKey)
{
    // A stunnel port of 0 passes, while the main port must be at least 1. At most one of the two
    // TLS keys may be given; having neither is accepted.
    return port >= 1 && port <= 65535 && stunnelPort <= 65535
        && (tlsCrypt.isEmpty() || tlsKey.isEmpty());
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

BackendOpenVpnConfigCipher::BackendOpenVpnConfigCipher(const QString &cipher, int port,
    const QString &auth, const QString &tlsCrypt, const QString &tlsKey,
    const QString &scrambleMethod, const QString &scrambleMask, unsigned stunnelPort)
{
    if (!acceptable(port, stunnelPort, tlsCrypt, tlsKey)) {
        qDebug() << "Invalid argument while constructing BackendOpenVpnConfigCipher: "
                 << "cipher " << cipher << "port " << port << "auth " << auth << "tlscrypt "
                 << tlsCrypt << "tlskey " << tlsKey << "scrambleMethod " << scrambleMethod
                 << "scrambleMask " << scrambleMask << "stunnel-port " << stunnelPort;
        return;
    }
    m_isValid = true;
    m_cipher = cipher;
    m_port = port;
    m_auth = auth;
    m_tlsCrypt = tlsCrypt;
    m_tlsKey = tlsKey;
    m_scrambleMethod = scrambleMethod;
    m_scrambleMask = scrambleMask;
    m_stunnelPort = stunnelPort;
}

QString BackendOpenVpnConfigCipher::auth() const
{
    // SHA1 is OpenVPN's own default digest. The stored value stays empty, so use this getter
    // rather than m_auth, as toString() does.
    return m_auth.isEmpty() ? QStringLiteral("SHA1") : m_auth;
}

QString BackendOpenVpnConfigCipher::toString() const
{
    if (!m_isValid)
        return QStringLiteral("Invalid Cipher");
    return QStringList { QStringLiteral("Cipher: ") + m_cipher,
        QStringLiteral("Port: ") + QString::number(m_port), QStringLiteral("Auth: ") + auth(),
        QStringLiteral("STunnel available: ") + yesNo(hasSTunnelPort()),
        QStringLiteral("Stealth available: ") + yesNo(hasScrambleMethod()) }
        .join(QLatin1Char('\n'));
}

QString shortTlsVersion(const QString &tlsVersion)
{
    if (!tlsVersion.startsWith(QLatin1String("TLSv")))
        return QStringLiteral("n/a");
    // Skips "TLS" but keeps the v: "TLSv1.3" becomes "v1.3". The prefix test is case-sensitive.
    return tlsVersion.mid(3);
}
