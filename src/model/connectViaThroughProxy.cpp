/*
 * Maps a proxy setting to at most one TCP kind; the paths that find none leave the switch and meet
 * the empty list at the end.
 */
#include "model/connectViaThroughProxy.h"

#include "model/ConnectVia.h"

#include <QDebug>

QList<const ConnectVia *> connectViaThroughProxy(ProxySettings setting)
{
    switch (setting) {
    case ProxySettings::STEALTH:
        return { ConnectVia::tcpWithStealthProxy() };
    case ProxySettings::CUSTOM:
        return { ConnectVia::tcpWithCustomProxy() };
    case ProxySettings::DIRECT:
        break;
    default:
        qDebug().nospace() << "Unexpected switch value (ProxySettings): "
                           << static_cast<int>(setting);
    }
    return {};
}
