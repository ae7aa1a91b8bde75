#pragma once

#include "backend/VpnProcess.h"

#include <QObject>

class DisconnectedState;
class LoginAndGetConfig;

// No VPN runs. Tells the frontend so at once; credentials go to the login
// facade, which refreshes the frontend's view without starting anything.
class StoppedVpnProcess : public QObject, public VpnProcess {
    Q_OBJECT

public:
    // Neither is owned; the frontend is used here only.
    StoppedVpnProcess(
        VpnFrontend *frontend, const DisconnectedState &state, LoginAndGetConfig *login);

    bool canStart() const override;
    void sendStartupResult(VpnFrontend &frontend) override;
    void sendConnectedState(VpnFrontend &frontend, const ConnectedState &state) override;
    void sendCredentials(const QString &user, const QString &password) override;
    void stop() override;
    void sendStartupProgress(VpnFrontend &frontend, const VpnStartupProgress &progress) override;

private:
    LoginAndGetConfig *m_login;
};
