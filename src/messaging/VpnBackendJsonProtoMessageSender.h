/*
 * Declares a backend that performs no command itself but sends each one as a JSON message. Callers
 * use it like any other VpnBackend, while the inherited sender part deals with the bytes.
 */
#pragma once

#include "messaging/JsonProtoMessageSender.h"
#include "messaging/VpnBackend.h"

#include <QJsonObject>
#include <QLatin1String>

class BackendMessageFactory;

// The GUI side's VpnBackend on a byte transport: each command leaves as one
// frame; nothing is awaited.
class VpnBackendJsonProtoMessageSender : public JsonProtoMessageSender, public VpnBackend {
    Q_OBJECT

public:
    // The factory must outlive the sender.
    explicit VpnBackendJsonProtoMessageSender(BackendMessageFactory &factory);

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
    // The default is an empty object, for the commands that have no argument; the receiver does
    // not look at the payload of those.
    void sendCommand(QLatin1String type, const QJsonObject &data = QJsonObject());

    // Not owned; used to encode DNS entries.
    BackendMessageFactory *m_factory;
};
