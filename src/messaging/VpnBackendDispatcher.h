#pragma once

#include "messaging/VpnBackend.h"

#include <QList>
#include <QSharedPointer>

// Passes every command to each registered backend, in registration order.
class VpnBackendDispatcher : public VpnBackend {
public:
    // A null backend is ignored. There is no removal: the backends live as
    // long as the dispatcher.
    void addBackend(const QSharedPointer<VpnBackend> &backend);

    void sendError(const VpnBackendErrorMessage &message) override;
    void startVpn(const StartVpnMessage &message) override;
    void skipCurrentOperation() override;
    void abortConnection() override;
    void passwordReply(const PasswordReplyMessage &message) override;
    void stopVpn() override;
    void setSystemNameServers(const DnsListEntry &entry) override;
    void dismissFrontendMessage(quint64 messageId) override;
    void refreshPublicIp() override;
    void resetDefaultConfig() override;
    void updateServerList() override;
    void dismissFrontpageLogin() override;
    void logoutRequested() override;
    void loginRequested() override;
    void tapTunChanged() override;

private:
    template<typename Call> void forEachBackend(Call call);

    QList<QSharedPointer<VpnBackend>> m_backends;
};
