#pragma once

#include <QtGlobal>

class DnsListEntry;
class PasswordReplyMessage;
class StartVpnMessage;
class VpnBackendErrorMessage;

// The commands the GUI gives to the backend. Every layer between the two sides
// (dispatchers, encoders, transports) implements it with the same operations,
// so a call arrives at the far side as the same call with an equal argument.
// Arguments belong to the caller; a callee that keeps one keeps a copy.
class VpnBackend {
public:
    virtual ~VpnBackend() = default;

    virtual void sendError(const VpnBackendErrorMessage &message) = 0;
    virtual void startVpn(const StartVpnMessage &message) = 0;
    virtual void skipCurrentOperation() = 0;
    virtual void abortConnection() = 0;
    virtual void passwordReply(const PasswordReplyMessage &message) = 0;
    virtual void stopVpn() = 0;
    virtual void setSystemNameServers(const DnsListEntry &entry) = 0;
    virtual void dismissFrontendMessage(quint64 messageId) = 0;
    virtual void refreshPublicIp() = 0;
    virtual void resetDefaultConfig() = 0;
    virtual void updateServerList() = 0;
    virtual void dismissFrontpageLogin() = 0;
    virtual void logoutRequested() = 0;
    virtual void loginRequested() = 0;
    virtual void tapTunChanged() = 0;
};
