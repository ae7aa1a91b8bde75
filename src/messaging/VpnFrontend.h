#pragma once

#include <QtGlobal>

class AdvertisementMessage;
class ByteCount;
class ConnectedState;
class DisconnectedState;
class NewConfigDownloadedMessage;
class PasswordRequestMessage;
class VpnFrontendErrorMessage;
class VpnStartupProgress;
class VpnStartupResult;
class VpnTerminationReport;

// The events the backend reports to the GUI. Arguments belong to the caller;
// a callee that keeps one keeps a copy.
class VpnFrontend {
public:
    virtual ~VpnFrontend() = default;

    virtual void vpnDisconnectedState(const DisconnectedState &message) = 0;
    virtual void vpnStartupProgress(const VpnStartupProgress &message) = 0;
    virtual void vpnStartupResult(const VpnStartupResult &message) = 0;
    virtual void vpnConnectionState(const ConnectedState &message) = 0;
    virtual void error(const VpnFrontendErrorMessage &message) = 0;
    virtual void fatalError(const VpnFrontendErrorMessage &message) = 0;
    virtual void vpnTerminated(const VpnTerminationReport &message) = 0;
    virtual void dismissFrontendMessage(quint64 messageId) = 0;
    virtual void vpnPasswordRequest(const PasswordRequestMessage &message) = 0;
    virtual void byteCount(const ByteCount &message) = 0;
    virtual void newConfigDownloaded(const NewConfigDownloadedMessage &message) = 0;
    virtual void advertisement(const AdvertisementMessage &message) = 0;
    // Only frontends that can be shown override these; the rest stay invisible.
    virtual void setVisible(bool visible) { Q_UNUSED(visible) }
    virtual bool isVisible() const { return false; }
};
