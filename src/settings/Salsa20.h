#pragma once

#include <QByteArray>
#include <optional>

// The Salsa20/20 stream cipher over one fixed 32-byte key and 8-byte nonce.
// Enciphering and deciphering are the same XOR, and every call starts the key
// stream at its beginning, so equal inputs always give equal outputs.
class Salsa20 {
public:
    static constexpr int nonceSize = 8;
    static constexpr int keySize = 32;

    // Throws std::invalid_argument when a size is wrong; the nonce is checked first.
    Salsa20(const QByteArray &nonce, const QByteArray &key);

    QByteArray process(const QByteArray &input) const;

private:
    QByteArray m_nonce;
    QByteArray m_key;
};

// Builds the cipher, logging and returning nothing when the sizes are wrong, so
// the caller can treat the value at hand as unreadable.
std::optional<Salsa20> makeSalsa20(const QByteArray &nonce, const QByteArray &key);
