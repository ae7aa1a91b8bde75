/*
 * Builds the error message for a server that stayed silent, with or without a note that another
 * attempt follows.
 */
#include "messaging/serverDidNotAnswer.h"

VpnFrontendErrorMessage serverDidNotAnswer(
    const QSharedPointer<ConnectionParameters> &parameters, const QString &server, bool tryingAgain)
{
    // Both values go into one arg() call, so a percent sign in the server's name is not taken for
    // a placeholder.
    return VpnFrontendErrorMessage::createError(parameters,
        QStringLiteral("The VPN server did not answer"),
        QStringLiteral("No answer came from the server %1 in time%2. Check that your network lets "
                       "the VPN through, or choose another protocol, port or location.")
            .arg(server, tryingAgain ? QStringLiteral("; trying again") : QString()));
}
