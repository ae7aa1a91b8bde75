/*
 * Converts transport and proxy codes to text and back, replacing what it does not know with a
 * default and a debug line. Because of that fallback a round trip is lossless for known values
 * only: protocol 5 becomes "UDP" and reads back as 0.
 */
#include "model/ProtocolText.h"

#include <QDebug>

namespace {

const char unknownProtocol[] = "Error: Protocol unknown -> switching back to default value UDP";
const char unknownProxy[] = "Error: Proxy unknown -> switching back to default value PROXY_DIRECT ";

} // namespace

QString protocolToString(int protocol)
{
    switch (protocol) {
    case 0:
        return QStringLiteral("UDP");
    case 1:
        return QStringLiteral("TCP");
    default:
        qDebug("%s", unknownProtocol);
        return QStringLiteral("UDP");
    }
}

int protocolFromString(const QString &text)
{
    // Upper-casing makes the match ignore case, so "tcp" gives 1. Spaces are not trimmed: " TCP"
    // falls through to 0.
    const QString upper = text.toUpper();
    if (upper == QLatin1String("UDP"))
        return 0;
    if (upper == QLatin1String("TCP"))
        return 1;
    qDebug("%s", unknownProtocol);
    return 0;
}

QString proxyTypeToString(ProxySettings proxyType)
{
    // There is no default branch, so a compiler can warn when an enumerator is added. A number
    // cast to the enum from outside the three values drops out of the switch to the fallback
    // below.
    switch (proxyType) {
    case ProxySettings::DIRECT:
        return QStringLiteral("PROXY_DIRECT");
    case ProxySettings::STEALTH:
        return QStringLiteral("PROXY_STEALTH");
    case ProxySettings::CUSTOM:
        return QStringLiteral("PROXY_CUSTOM");
    }
    // qDebug("%s") keeps the trailing space that the stream form would trim.
    qDebug("%s", unknownProxy);
    return QStringLiteral("PROXY_DIRECT");
}

ProxySettings proxyTypeFromString(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("PROXY_DIRECT"))
        return ProxySettings::DIRECT;
    if (upper == QLatin1String("PROXY_STEALTH"))
        return ProxySettings::STEALTH;
    if (upper == QLatin1String("PROXY_CUSTOM"))
        return ProxySettings::CUSTOM;
    // The message already ends in a space, so nospace() stops QDebug from adding another one
    // before the text.
    qDebug().nospace() << unknownProxy << text;
    return ProxySettings::DIRECT;
}
