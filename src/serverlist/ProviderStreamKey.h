#pragma once

#include <QByteArray>

// The Salsa20 key and nonce under which the provider enciphers the ShadowSocks
// passwords of config5.json and the stealth-proxy list. The build supplies the
// real ones; tests hand in their own.
class ProviderStreamKey {
public:
    ProviderStreamKey(const QByteArray &key, const QByteArray &nonce);

    static ProviderStreamKey ofBuild();

    // Throws std::invalid_argument when the key is not 32 bytes or the nonce not
    // 8: deciphering with anything else would only yield garbage.
    QByteArray decipher(const QByteArray &data) const;

private:
    QByteArray m_key;
    QByteArray m_nonce;
};
