#pragma once

#include "events/NullHandler.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class AbstractManagementSocket;
class ConnectionParameters;
class VpnFrontend;
class VpnInterface;

// Answers the tunnel's password requests: once with the credentials of the
// start request (or the stored ones when auto-login is on), otherwise by
// asking the frontends. Made without a parent, released with deleteLater.
class CredentialsHandler : public QObject, public NullHandler {
    Q_OBJECT

public:
    CredentialsHandler(VpnFrontend &frontend, QSharedPointer<VpnInterface> interface,
        AbstractManagementSocket &tunnel, QSharedPointer<ConnectionParameters> parameters,
        const QString &username, const QString &password);

    void onPasswordRequest(int failedAuthentications) override;

private:
    void askFrontends(int authRetry);
    void sendAndForget(const QString username, const QString password);

    VpnFrontend &m_frontend;
    QSharedPointer<VpnInterface> m_interface;
    AbstractManagementSocket &m_tunnel;
    QSharedPointer<ConnectionParameters> m_parameters;
    QString m_username;
    QString m_password;
};
