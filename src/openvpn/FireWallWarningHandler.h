#pragma once

#include "events/NullHandler.h"

#include <QSharedPointer>

class ConnectionParameters;
class VpnFrontend;

// Tells the user when a tunnel's program ran but its management client never
// connected: a firewall is the usual cause. Warns at most once.
class FireWallWarningHandler : public NullHandler {
public:
    FireWallWarningHandler(VpnFrontend &frontend, QSharedPointer<ConnectionParameters> parameters);

    void onOpenVpnStarted(QProcess &process) override;
    void onManagementConnected() override;
    void onOpenVpnTerminated() override;

private:
    VpnFrontend &m_frontend;
    QSharedPointer<ConnectionParameters> m_parameters;
    bool m_started = false;
    bool m_managementConnected = false;
};
