#pragma once

#include "events/AbstractManagementSocket.h"

#include <QSharedPointer>

class HandlerList;

// The driver of the IPsec tunnel type, for which this client has no program.
// It never reports a connection: started, it tells the handlers that the
// tunnel type is not supported and that the run is over, so the attempt ends
// the way a failed tunnel does.
class IpSecTunnelImpl : public AbstractManagementSocket {
    Q_OBJECT

public:
    explicit IpSecTunnelImpl(const QSharedPointer<HandlerList> &handlers);

    void startVPN() override;
    bool isRunning() const override;

public slots:
    void sendSigTerm() override;
    void sendUsernamePassword(const QString &username, const QString &password) override;

private:
    void reportUnsupported();

    const QSharedPointer<HandlerList> m_handlers;
};
