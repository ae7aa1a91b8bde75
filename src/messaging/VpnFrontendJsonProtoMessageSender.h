#pragma once

#include "messaging/JsonProtoMessageSender.h"
#include "messaging/VpnFrontend.h"

#include <QJsonObject>
#include <QLatin1String>

class FrontendMessageFactory;

// The backend side's VpnFrontend on a byte transport: each event leaves as one
// frame; nothing is awaited. Visibility is not an event and stays here.
class VpnFrontendJsonProtoMessageSender : public JsonProtoMessageSender, public VpnFrontend {
    Q_OBJECT

public:
    // The factory must outlive the sender.
    explicit VpnFrontendJsonProtoMessageSender(FrontendMessageFactory &factory);

    void vpnDisconnectedState(const DisconnectedState &message) override;
    void vpnStartupProgress(const VpnStartupProgress &message) override;
    void vpnStartupResult(const VpnStartupResult &message) override;
    void vpnConnectionState(const ConnectedState &message) override;
    void error(const VpnFrontendErrorMessage &message) override;
    void fatalError(const VpnFrontendErrorMessage &message) override;
    void vpnTerminated(const VpnTerminationReport &message) override;
    void dismissFrontendMessage(quint64 messageId) override;
    void vpnPasswordRequest(const PasswordRequestMessage &message) override;
    void byteCount(const ByteCount &message) override;
    void newConfigDownloaded(const NewConfigDownloadedMessage &message) override;
    void advertisement(const AdvertisementMessage &message) override;

private:
    void sendEvent(QLatin1String type, const QJsonObject &data);

    FrontendMessageFactory *m_factory;
};
