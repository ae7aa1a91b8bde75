#pragma once

#include "events/AbstractManagementSocket.h"

#include <QSharedPointer>

class OpenVpnLifeCycleHandler;

// The driver of no tunnel: starting it tells the handlers that the tunnel
// failed to start, so they wind the attempt down as for a real failure.
class NullTunnelImpl : public AbstractManagementSocket {
    Q_OBJECT

public:
    explicit NullTunnelImpl(const QSharedPointer<OpenVpnLifeCycleHandler> &handlers);

    void startVPN() override;
    bool isRunning() const override;

public slots:
    void sendSigTerm() override;
    void sendUsernamePassword(const QString &username, const QString &password) override;

private:
    const QSharedPointer<OpenVpnLifeCycleHandler> m_handlers;
};
