/*
 * Seals and opens single values with libsodium's secretbox. seal puts the nonce, the
 * authentication tag and the ciphertext into one buffer and encodes it as text behind the marker;
 * open takes the same steps backwards and returns nothing at the first that fails.
 */
#include "settings/SecretBox.h"

#include <sodium.h>
#include <stdexcept>

static_assert(SecretBox::keySize == crypto_secretbox_KEYBYTES);

namespace {

const QString marker = QStringLiteral("box1:");

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

} // namespace

SecretBox::SecretBox(const QByteArray &key) : m_key(key)
{
    if (key.size() != keySize)
        throw std::invalid_argument("SecretBox: the key must be 32 bytes");
}

bool SecretBox::isSealed(const QString &stored)
{
    return stored.startsWith(marker);
}

QString SecretBox::seal(const QByteArray &plain) const
{
    if (sodium_init() < 0)
        return QString();
    // Ten plain bytes need 24 for the nonce, 16 for the tag and 10 for the ciphertext: 50 bytes,
    // or 68 base64 characters.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytes(plain),
        static_cast<unsigned long long>(plain.size()), nonce, bytes(m_key));
    return marker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QByteArray> SecretBox::open(const QString &stored) const
{
    if (!isSealed(stored) || sodium_init() < 0)
        return std::nullopt;
    // By default Qt skips characters that are not base64; aborting makes such text fail here
    // instead.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(marker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Shorter data would give plain a negative size. Exactly 40 bytes is valid: a sealed empty
    // value.
    if (!decoded || decoded.decoded.size() < overhead)
        return std::nullopt;
    const QByteArray &sealed = decoded.decoded;
    QByteArray plain(sealed.size() - overhead, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
            bytes(sealed) + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES),
            bytes(sealed), bytes(m_key))
        != 0)
        return std::nullopt;
    return plain;
}
