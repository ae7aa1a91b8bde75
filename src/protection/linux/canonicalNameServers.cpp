/*
 * Parses each text as an address and writes it out again, stopping at the first that fails.
 */
#include "protection/linux/canonicalNameServers.h"

#include "base/isValidLinkName.h"

#include <QHostAddress>

std::optional<QStringList> canonicalNameServers(const QStringList &texts, QString *rejected)
{
    QStringList canonical;
    for (const QString &text : texts) {
        QHostAddress address;
        // For "fe80::1%eth0" the scope is "eth0" and must pass as a link name; an address without
        // a scope skips that test.
        const bool valid = address.setAddress(text)
            && address.protocol() != QAbstractSocket::UnknownNetworkLayerProtocol
            && (address.scopeId().isEmpty() || isValidLinkName(address.scopeId()));
        if (!valid) {
            *rejected = text;
            return std::nullopt;
        }
        canonical.append(address.toString());
    }
    return canonical;
}
