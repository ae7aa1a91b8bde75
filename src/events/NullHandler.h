#pragma once

#include "events/OpenVpnLifeCycleHandler.h"

// Ignores every event. Handlers derive from it and override what they care
// about; an instance stands for a handler a connection does not need.
class NullHandler : public OpenVpnLifeCycleHandler {
public:
    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override;
    void onOpenVpnStarted(QProcess &process) override;
    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onManagementConnected() override;
    void onHold(Hold &hold) override;
    void onState(OpenVpnState &state) override;
    void onPasswordRequest(int failedAuthentications) override;
    void onByteCount(const ByteCount &byteCount) override;
    void onFatal(const QString &message) override;
    void onManagementDisconnected() override;
    void onRemote(Remote &remote) override;
    void onUp(UpDownEnvironment &environment) override;
    void onDown(UpDownEnvironment &environment) override;
    void onControlChannelCipher(const QString &tlsVersion, const QString &cipher) override;
    void onDtlsCipher(const QString &dtlsVersion, const QString &cipher) override;
};
