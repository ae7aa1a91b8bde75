#include "base/isIpv6Address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// The longest text form, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
const int maximumLength = INET6_ADDRSTRLEN - 1;

bool isAddressCharacter(QChar character)
{
    const ushort code = character.unicode();
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f')
        || (code >= 'A' && code <= 'F') || code == ':' || code == '.';
}

} // namespace

bool isIpv6Address(const QString &text)
{
    // inet_pton stops at a NUL, so a text is first held to the characters an
    // address has.
    if (text.isEmpty() || text.size() > maximumLength
        || !std::all_of(text.cbegin(), text.cend(), isAddressCharacter))
        return false;
    in6_addr address {};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}
