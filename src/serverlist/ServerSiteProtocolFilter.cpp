/*
 * Turns protocol text into filters, applies them to OpenVPN options and lists the choices. Text
 * enters through normalizedProtocol, which leaves it empty or in the spelling of protocolToString;
 * matches depends on that, since it compares exactly.
 */
#include "serverlist/ServerSiteProtocolFilter.h"

#include "model/ProtocolText.h"

#include <QStringList>
#include <algorithm>

namespace {

[[maybe_unused]] const int registered
    = qRegisterMetaType<ServerSiteProtocolFilter>("ServerSiteProtocolFilter");

} // namespace

bool ServerSiteProtocolFilter::matches(const QString &protocol) const
{
    return isAny() || m_protocol == protocol;
}

void ServerSiteProtocolFilter::filter(QList<OpenVpnConfigCipher> &options) const
{
    // The any filter needs no early return: matches then accepts each option and nothing is
    // removed.
    options.erase(
        std::remove_if(options.begin(), options.end(),
            [this](const OpenVpnConfigCipher &option) { return !matches(option.protocol()); }),
        options.end());
}

ServerSiteProtocolFilter anyProtocol()
{
    return ServerSiteProtocolFilter();
}

ServerSiteProtocolFilter normalizedProtocol(const QString &text)
{
    // Empty text must return before the conversion, so that it stays "any" and does not become a
    // named protocol.
    if (text.isEmpty())
        return anyProtocol();
    return ServerSiteProtocolFilter(protocolToString(protocolFromString(text)));
}

QString protocolOrAny(const ServerSiteProtocolFilter &filter)
{
    return filter.isAny() ? QStringLiteral("Any") : filter.protocol();
}

QList<ServerSiteProtocolFilter> availableProtocols(const QList<OpenVpnConfigCipher> &options)
{
    QStringList protocols;
    for (const OpenVpnConfigCipher &option : options)
        protocols.append(option.protocol());
    // Keeps the first of equal texts, so the choices follow the order of the options: TCP, UDP,
    // TCP gives any, TCP, UDP.
    protocols.removeDuplicates();

    QList<ServerSiteProtocolFilter> filters { anyProtocol() };
    for (const QString &protocol : qAsConst(protocols))
        filters.append(normalizedProtocol(protocol));
    return filters;
}
