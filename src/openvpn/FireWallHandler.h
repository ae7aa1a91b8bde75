#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <functional>

class ConnectionParameters;
class LanBlokerAbstract;
class VpnInterface;

// The kill switch of a connection. Until the tunnel is given its server it
// holds the guard the attempt made at its start. From the server query on,
// until the device is known, only the server and the hosts the tunnel runs
// through pass, and the guard follows a new server after a failover. The
// device (or CONNECTED) widens it, a reconnect keeps it, and failing to start
// or ending releases it. The guard's rules live exactly as long as the guard.
// A replaced guard stays until the tunnel's CONNECTED has been reported:
// below the newer guard's rules it decides nothing, and its removal, the
// slowest firewall work, need not hold the connection up.
class FireWallHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    FireWallHandler(
        QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters);
    ~FireWallHandler() override;

    // The attempt's guard, held until the tunnel's own replaces it. narrowed,
    // when given, makes its form without the look-ups, put in place once the
    // tunnel program runs.
    void holdAttemptGuard(QSharedPointer<LanBlokerAbstract> guard,
        std::function<QSharedPointer<LanBlokerAbstract>()> narrowed = {});
    // Puts the narrowed form in place, once; at the program's start unless
    // called before.
    void narrowAttemptGuard();

    void onOpenVpnStarted(QProcess &process) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onRemote(Remote &remote) override;
    void onState(OpenVpnState &state) override;
    void onUp(UpDownEnvironment &environment) override;

    void onConnected(OpenVpnState &state) override;

private:
    void widenGuard();
    bool replaceGuard();
    void retire(QSharedPointer<LanBlokerAbstract> guard);
    // Oldest first.
    void dropRetired();
    void releaseGuard();

    QSharedPointer<VpnInterface> m_interface;
    QSharedPointer<ConnectionParameters> m_parameters;
    QSharedPointer<LanBlokerAbstract> m_guard;
    // Until the device is known: the guard follows the server.
    bool m_connecting = false;
    QString m_server;
    std::function<QSharedPointer<LanBlokerAbstract>()> m_narrowed;
    QList<QSharedPointer<LanBlokerAbstract>> m_retired;
    // Drops the retired guards on the event loop's next turn.
    QTimer m_retirement;
};
