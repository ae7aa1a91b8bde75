/*
 * Builds the error shown when an OpenConnect server gives no way in.
 */
#include "tunnels/openconnect/serverCouldNotBeReached.h"

VpnFrontendErrorMessage serverCouldNotBeReached(
    const QSharedPointer<ConnectionParameters> &parameters, const QString &server,
    const QString &programReport)
{
    // Both texts are filled in by one call, so a "%1" or "%2" inside the server's name or the
    // report stays as it is.
    return VpnFrontendErrorMessage::createError(parameters,
        QStringLiteral("The VPN server could not be reached"),
        QStringLiteral("The server %1 could not be reached from this network. Check that your "
                       "network lets the VPN through, or choose another protocol, port or "
                       "location. OpenConnect reported: %2")
            .arg(server, programReport));
}
