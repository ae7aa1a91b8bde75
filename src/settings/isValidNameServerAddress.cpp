/*
 * Accepts a name server only as a dotted quad or IPv6 address.
 */
#include "settings/isValidNameServerAddress.h"

#include "app/base/isDottedQuad.h"
#include "app/base/isIpv6Address.h"

bool isValidNameServerAddress(const QString &address)
{
    return isDottedQuad(address) || isIpv6Address(address);
}
