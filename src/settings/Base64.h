#pragma once

#include <QByteArray>

// Standard base64 (RFC 4648 alphabet, "=" padding) as Qt decodes it.
QByteArray byteArrayFromBase64(const QByteArray &base64);
