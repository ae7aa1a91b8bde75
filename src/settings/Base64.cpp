/*
 * Forwards to Qt's decoder, which by default skips characters outside the alphabet.
 */
#include "settings/Base64.h"

QByteArray byteArrayFromBase64(const QByteArray &base64)
{
    return QByteArray::fromBase64(base64);
}
