#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One OpenVPN option of a site: protocol, port, data-channel ciphers, digest,
// TLS key material and obfuscation. The default-constructed option (not valid)
// stands for "no option".
class OpenVpnConfigCipher {
public:
    OpenVpnConfigCipher() = default;
    // Both validating constructors throw std::invalid_argument on bad values.
    OpenVpnConfigCipher(const QString &cipher, const QStringList &ciphers, const QString &protocol,
        int port, const QString &auth, const QString &tlsCrypt, const QString &tlsKey,
        bool defaultOption, const QString &scrambleMethod, const QString &scrambleMask,
        int stunnelPort, bool obfuscated);
    OpenVpnConfigCipher(const QString &cipher, const QString &protocol, int port,
        const QString &auth, const QString &tlsCrypt, const QString &tlsKey, bool defaultOption,
        const QString &scrambleMethod, const QString &scrambleMask, int stunnelPort,
        bool obfuscated);

    bool isValid() const { return m_valid; }
    QString cipher() const { return m_cipher; }
    QStringList ciphers() const { return m_ciphers; }
    int port() const { return m_port; }
    QString protocol() const { return m_protocol; }
    QString auth() const { return m_auth; }
    QString tlsCrypt() const { return m_tlsCrypt; }
    QString tlsKey() const { return m_tlsKey; }
    bool isDefault() const { return m_defaultOption; }
    QString scrambleMethod() const { return m_scrambleMethod; }
    QString scrambleMask() const { return m_scrambleMask; }
    int stunnelPort() const { return m_stunnelPort; }

    QString authOrDefault() const;
    bool hasScrambleMethod() const;
    bool hasSTunnelPort() const;
    bool isObfuscated() const;
    bool isAes128GcmSha256() const;

    // "443 ( SHA256 ) | ObsTCP"; empty for an invalid option.
    QString displayText() const;

    // defaultOption takes no part: it marks a preference, not a different option.
    bool operator==(const OpenVpnConfigCipher &other) const;
    bool operator!=(const OpenVpnConfigCipher &other) const { return !(*this == other); }

private:
    void validate() const;

    bool m_valid = false;
    QString m_cipher;
    QStringList m_ciphers;
    int m_port = 0;
    QString m_protocol = QStringLiteral("UDP");
    QString m_auth;
    QString m_tlsCrypt;
    QString m_tlsKey;
    bool m_defaultOption = false;
    QString m_scrambleMethod;
    QString m_scrambleMask;
    int m_stunnelPort = 0;
    bool m_obfuscated = false;
};

using OpenVpnConfigCipherList = QList<OpenVpnConfigCipher>;

QString defaultCipherName();

// Functions over the option lists that fill the connect screen's choices.
QString cipherOptionsLabel(const OpenVpnConfigCipherList &options);
bool singleOptionHasScrambleMethod(const OpenVpnConfigCipherList &options);
bool singleOptionIsObfuscated(const OpenVpnConfigCipherList &options);
bool allCipherOptionsValid(const OpenVpnConfigCipherList &options);
bool allCipherOptionsHaveSTunnelPort(const OpenVpnConfigCipherList &options);
bool sameCipherOptions(const OpenVpnConfigCipherList &a, const OpenVpnConfigCipherList &b);
bool differentCipherOptions(const OpenVpnConfigCipherList &a, const OpenVpnConfigCipherList &b);
QStringList cipherOptionAuths(const OpenVpnConfigCipherList &options);
QList<int> cipherOptionPorts(const OpenVpnConfigCipherList &options);
QList<int> cipherOptionSTunnelPorts(const OpenVpnConfigCipherList &options);
QStringList cipherNames(const OpenVpnConfigCipherList &options);
QStringList selectableCipherNames(const OpenVpnConfigCipherList &options);
OpenVpnConfigCipherList singleCipherOptionList(const OpenVpnConfigCipher &option);
OpenVpnConfigCipherList singleEmptyCipherOptionList();
// A random option among those offering the cipher; the default option if none does.
OpenVpnConfigCipher pickCipherOption(
    const OpenVpnConfigCipherList &options, const QString &cipherName);
OpenVpnConfigCipherList plainCipherOptions(const OpenVpnConfigCipherList &options);
