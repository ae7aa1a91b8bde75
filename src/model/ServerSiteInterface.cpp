/*
 * Compares sites by id and builds cipher choices through the interface, so it works for whichever
 * class implements it.
 */
#include "model/ServerSiteInterface.h"

bool operator==(const ServerSiteInterface &a, const ServerSiteInterface &b)
{
    return a.serverSiteId() == b.serverSiteId();
}

bool operator!=(const ServerSiteInterface &a, const ServerSiteInterface &b)
{
    return !(a == b);
}

OpenVpnConfigCipherList plainCipherOptionsFor(
    const ServerSiteInterface &site, const ConnectVia *connectVia)
{
    return plainCipherOptions(site.openVpnCipherOptionsFor(connectVia));
}

QList<OpenVpnConfigCipherList> cipherOptionGroups(
    const ServerSiteInterface &site, const ConnectVia *connectVia)
{
    const OpenVpnConfigCipherList options = site.openVpnCipherOptionsFor(connectVia);
    QList<OpenVpnConfigCipherList> groups;
    // A lone option skips the joint group. Options A (plain) and B (scrambled) give [A], [A], [B];
    // A alone gives [A].
    if (options.size() > 1)
        groups.append(plainCipherOptions(options));
    for (const OpenVpnConfigCipher &option : options)
        groups.append(singleCipherOptionList(option));
    return groups;
}
