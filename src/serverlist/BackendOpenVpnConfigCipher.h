#pragma once

#include <QString>

// The OpenVPN option one connection attempt uses. An object is valid only when
// it was built from values that passed the checks; the default one is invalid.
class BackendOpenVpnConfigCipher {
public:
    BackendOpenVpnConfigCipher() = default;
    // Never throws: rejected values leave the invalid option, with a debug line.
    BackendOpenVpnConfigCipher(const QString &cipher, int port, const QString &auth,
        const QString &tlsCrypt, const QString &tlsKey, const QString &scrambleMethod,
        const QString &scrambleMask, unsigned stunnelPort);

    bool isValid() const { return m_isValid; }
    QString cipher() const { return m_cipher; }
    int port() const { return m_port; }
    QString authRaw() const { return m_auth; }
    // OpenVPN's own default digest when none is given.
    QString auth() const;
    QString tlsCrypt() const { return m_tlsCrypt; }
    QString tlsKey() const { return m_tlsKey; }
    QString scrambleMethod() const { return m_scrambleMethod; }
    QString scrambleMask() const { return m_scrambleMask; }
    bool hasScrambleMethod() const { return !m_scrambleMethod.isEmpty(); }
    unsigned stunnelPort() const { return m_stunnelPort; }
    bool hasSTunnelPort() const { return m_stunnelPort != 0; }

    QString toString() const;

private:
    bool m_isValid = false;
    QString m_cipher;
    int m_port = 0;
    QString m_auth;
    QString m_tlsCrypt;
    QString m_tlsKey;
    QString m_scrambleMethod;
    QString m_scrambleMask;
    unsigned m_stunnelPort = 0;
};

// "TLSv1.3" gives "v1.3"; anything not starting with "TLSv" gives "n/a".
QString shortTlsVersion(const QString &tlsVersion);
