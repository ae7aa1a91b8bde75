#pragma once

#include <QByteArray>
#include <cstddef>

// True when signatureBase64 is a valid Ed25519 signature of data under the
// 32-byte publicKey. Never throws; every failure is false.
bool verifySignature(
    const QByteArray &publicKey, const QByteArray &signatureBase64, const QByteArray &data);

// The check on raw bytes behind verifySignature; non-zero for a valid signature.
int verifySignedMessage(const unsigned char *publicKey, std::size_t publicKeyLength,
    const char *signatureBase64, std::size_t signatureLength, const unsigned char *data,
    std::size_t dataLength);
