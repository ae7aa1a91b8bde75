/*
 * Supplies the answer shared by tunnel types that do not override it, TCP for OpenConnect, and one
 * JSON key.
 */
#include "serverlist/ConnectionParameters.h"

#include "model/ConnectVia.h"

const QString ConnectionParameters::routingProgramCheckKey
    = QStringLiteral("manage-route-program-check");

const ConnectVia *ConnectionParameters::openConnectConnectVia() const
{
    return ConnectVia::tcp();
}
