/*
 * Checks a detached Base64 signature against data with libsodium. verifySignature() unpacks the Qt
 * byte arrays and turns the integer result into a bool; verifySignedMessage() decodes the
 * signature, puts it in front of the data and lets crypto_sign_open() judge the joined message. A
 * wrong key length, a short signature or a failed allocation gives 0, the same as a mismatch.
 */
#include "settings/SignatureCheck.h"

#include "settings/Base64.h"

#include <QDebug>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sodium.h>
#include <vector>

bool verifySignature(
    const QByteArray &publicKey, const QByteArray &signatureBase64, const QByteArray &data)
{
    // Base64 works in groups of four characters, so a text of three or fewer holds no full group.
    if (signatureBase64.size() <= 3) {
        qWarning("Got an invalid value for parameter signatureBase64!");
        return false;
    }
    return verifySignedMessage(reinterpret_cast<const unsigned char *>(publicKey.constData()),
               static_cast<std::size_t>(publicKey.size()), signatureBase64.constData(),
               static_cast<std::size_t>(signatureBase64.size()),
               reinterpret_cast<const unsigned char *>(data.constData()),
               static_cast<std::size_t>(data.size()))
        != 0;
}

int verifySignedMessage(const unsigned char *publicKey, std::size_t publicKeyLength,
    const char *signatureBase64, std::size_t signatureLength, const unsigned char *data,
    std::size_t dataLength)
{
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure and repeated calls pass.
    if (publicKeyLength != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
        return 0;
    const QByteArray signature = byteArrayFromBase64(
        QByteArray::fromRawData(signatureBase64, static_cast<int>(signatureLength)));
    // A short signature must fail here: the signed message below takes its
    // first crypto_sign_BYTES bytes.
    if (static_cast<std::size_t>(signature.size()) < crypto_sign_BYTES)
        return 0;

    std::vector<unsigned char> signedMessage;
    std::vector<unsigned char> opened;
    try {
        signedMessage.resize(crypto_sign_BYTES + dataLength);
        opened.resize(signedMessage.size());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "malloc verify m: %s\n", std::strerror(ENOMEM));
        return 0;
    }
    std::memcpy(signedMessage.data(), signature.constData(), crypto_sign_BYTES);
    // With empty data the signed message is the signature alone; the guard keeps a null data
    // pointer out of memcpy().
    if (dataLength > 0)
        std::memcpy(signedMessage.data() + crypto_sign_BYTES, data, dataLength);

    unsigned long long openedLength = 0;
    return crypto_sign_open(
               opened.data(), &openedLength, signedMessage.data(), signedMessage.size(), publicKey)
        == 0;
}
