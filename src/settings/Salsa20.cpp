/*
 * Wraps libsodium's Salsa20 stream function for byte arrays. The constructor rejects a nonce or
 * key of the wrong size, which lets process pass both on as bare pointers. makeSalsa20 serves
 * callers that want no exception: it turns the constructor's throw into an empty optional.
 */
#include "settings/Salsa20.h"

#include <QDebug>
#include <QString>
#include <sodium.h>
#include <stdexcept>

// libsodium reads these fixed sizes without being told a length, so the class constants must equal
// its own.
static_assert(Salsa20::nonceSize == crypto_stream_salsa20_NONCEBYTES);
static_assert(Salsa20::keySize == crypto_stream_salsa20_KEYBYTES);

namespace {

void checkSize(const char *what, const QByteArray &value, int needed)
{
    if (value.size() != needed)
        throw std::invalid_argument(QStringLiteral("Invalid %1! %2 bytes needed but got %3.")
                                        .arg(QLatin1String(what))
                                        .arg(needed)
                                        .arg(value.size())
                                        .toStdString());
}

} // namespace

Salsa20::Salsa20(const QByteArray &nonce, const QByteArray &key) : m_nonce(nonce), m_key(key)
{
    checkSize("nonce", nonce, nonceSize);
    checkSize("key", key, keySize);
}

QByteArray Salsa20::process(const QByteArray &input) const
{
    // The result has the input's length. Deciphering with a different key also returns bytes, so a
    // result does not prove that the key was right.
    QByteArray output(input.size(), '\0');
    if (input.isEmpty())
        return output;
    crypto_stream_salsa20_xor(reinterpret_cast<unsigned char *>(output.data()),
        reinterpret_cast<const unsigned char *>(input.constData()),
        static_cast<unsigned long long>(input.size()),
        reinterpret_cast<const unsigned char *>(m_nonce.constData()),
        reinterpret_cast<const unsigned char *>(m_key.constData()));
    return output;
}

std::optional<Salsa20> makeSalsa20(const QByteArray &nonce, const QByteArray &key)
{
    try {
        return Salsa20(nonce, key);
    } catch (const std::invalid_argument &error) {
        qDebug("Error constructing Salsa20: %s", error.what());
        return std::nullopt;
    }
}
