#pragma once

#include "serverlist/ProviderStreamKey.h"
#include "settings/Salsa20.h"

#include <QByteArray>

// The key and nonce the enciphered fixtures were made with; never the build's.
namespace testkey {

inline QByteArray key()
{
    return QByteArray::fromHex("5c1ac19256df10c0d3232d629c98148a19b27ded9473b81eb1abd8d71d0080c4");
}

inline QByteArray nonce()
{
    return QByteArray::fromHex("d292a7d51b7f8fa5");
}

inline ProviderStreamKey streamKey()
{
    return ProviderStreamKey(key(), nonce());
}

inline QByteArray encipher(const QByteArray &plain)
{
    return Salsa20(nonce(), key()).process(plain);
}

} // namespace testkey
