/*
 * Keeps a Salsa20 key and nonce and builds a new cipher for each decipher call, so no call
 * continues the key stream of another.
 */
#include "serverlist/ProviderStreamKey.h"

#include "settings/Salsa20.h"

ProviderStreamKey::ProviderStreamKey(const QByteArray &key, const QByteArray &nonce)
    : m_key(key), m_nonce(nonce)
{
}

ProviderStreamKey ProviderStreamKey::ofBuild()
{
    return ProviderStreamKey(QByteArray::fromHex(KELVORAN_PROVIDER_KEY_HEX),
        QByteArray::fromHex(KELVORAN_PROVIDER_NONCE_HEX));
}

QByteArray ProviderStreamKey::decipher(const QByteArray &data) const
{
    return Salsa20(m_nonce, m_key).process(data);
}
