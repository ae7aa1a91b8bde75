#pragma once

#include "backend/VpnStartup.h"

// The start-up of no connection: it starts nothing.
class NullVpnStartup : public VpnStartup {
    Q_OBJECT

public:
    explicit NullVpnStartup(const QSharedPointer<ConnectionParameters> &parameters);

    // A NullVpnProcess.
    QSharedPointer<VpnProcess> start(Credentials &credentials,
        BlackHoleRouteManager &blackHoleRoutes, ConnectedState &connectedState,
        LifeCycleClient &versionClient, WebConfigSource &configSource, WhatIsMyIp &publicIp,
        const ErrorSender &errorSender) override;
};
