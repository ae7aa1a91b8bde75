#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Authenticated encryption of one stored value (libsodium's secretbox,
// XSalsa20 and Poly1305) under the value's own key. Every seal draws a fresh
// random nonce and stores it with the value, so two versions of one secret
// never share a key stream, and a changed or cut value fails to open.
//
// A sealed value is a text: the marker "box1:" and the base64 of nonce and
// box. The older stored forms never carry the marker (base64 has no ":").
class SecretBox {
public:
    static constexpr int keySize = 32;

    // Throws std::invalid_argument when the key is not keySize bytes.
    explicit SecretBox(const QByteArray &key);

    static bool isSealed(const QString &stored);

    // Empty only when libsodium cannot start.
    QString seal(const QByteArray &plain) const;
    // Nothing when the text is no sealed value under this key.
    std::optional<QByteArray> open(const QString &stored) const;

private:
    QByteArray m_key;
};
