/*
 * Returns a process object that does nothing and leaves the arguments of start() unused, so no
 * route or state changes.
 */
#include "backend/NullVpnStartup.h"

#include "backend/NullVpnProcess.h"

NullVpnStartup::NullVpnStartup(const QSharedPointer<ConnectionParameters> &parameters)
    : VpnStartup(parameters)
{
}

QSharedPointer<VpnProcess> NullVpnStartup::start(Credentials &, BlackHoleRouteManager &,
    ConnectedState &, LifeCycleClient &, WebConfigSource &, WhatIsMyIp &, const ErrorSender &)
{
    return QSharedPointer<NullVpnProcess>::create();
}
