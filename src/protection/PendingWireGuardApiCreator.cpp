/*
 * Answers both requests for an API with a new null implementation and a warning that says which
 * kind was asked for. The arguments are not used, and the returned pointer is never null.
 */
#include "protection/PendingWireGuardApiCreator.h"

#include "protection/WireGuardApiNullImpl.h"

#include <QDebug>

QSharedPointer<WireGuardApi> PendingWireGuardApiCreator::createApi(
    QNetworkAccessManager *, WireGuardApiCallbacks *)
{
    qWarning() << "WireGuard: the setup service API is not built yet";
    return QSharedPointer<WireGuardApiNullImpl>::create();
}

QSharedPointer<WireGuardApi> PendingWireGuardApiCreator::createDirectCallbackApi(
    const WireGuardConfig &, WireGuardApiCallbacks *)
{
    qWarning() << "WireGuard: the configuration file API is not built yet";
    return QSharedPointer<WireGuardApiNullImpl>::create();
}
