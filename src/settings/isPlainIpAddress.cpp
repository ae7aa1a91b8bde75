/*
 * Decides which address texts the settings accept, and applies that rule both to stored texts
 * being read and to addresses about to be written.
 */
#include "settings/isPlainIpAddress.h"

#include "base/isDottedQuad.h"
#include "base/isIpv6Address.h"

#include <QDebug>

bool isPlainIpAddress(const QString &text)
{
    return isDottedQuad(text) || isIpv6Address(text);
}

QHostAddress plainIpAddressFromStored(const QString &text, const QString &where)
{
    if (text.isEmpty() || isPlainIpAddress(text))
        return QHostAddress(text);
    qWarning().noquote() << "Settings: ignoring a stored address that is no plain IP address in"
                         << where;
    return QHostAddress();
}

bool isStorableIpAddress(const QHostAddress &address)
{
    // A null address has an empty text, so it is let through before the text check.
    return address.isNull() || isPlainIpAddress(address.toString());
}
