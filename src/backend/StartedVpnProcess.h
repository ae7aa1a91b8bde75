#pragma once

#include "backend/VpnProcess.h"
#include "messaging/VpnStartupResult.h"

#include <QSharedPointer>

class AbstractManagementSocket;
class BlackHoleRoute;

// The start-up brought a tunnel up. The state holds a share of the tunnel and
// of the connection's black-hole route until it is replaced; a new start may
// begin once the tunnel no longer runs.
class StartedVpnProcess : public VpnProcess {
public:
    StartedVpnProcess(const VpnStartupResult &result,
        const QSharedPointer<AbstractManagementSocket> &tunnel,
        const QSharedPointer<BlackHoleRoute> &blackHoleRoute);

    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;

private:
    const VpnStartupResult m_result;
    const QSharedPointer<AbstractManagementSocket> m_tunnel;
    const QSharedPointer<BlackHoleRoute> m_blackHoleRoute;
};
