#pragma once

#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/VpnFrontend.h"

#include <QList>
#include <QSharedPointer>

// Passes every event to each registered frontend and keeps copies of the
// events that describe the current state (the progress of the running
// start-up, the last status, the last server configuration), so that a
// frontend registered later shows the same state as the others.
class VpnFrontendDispatcher : public VpnFrontend {
public:
    VpnFrontendDispatcher() = default;
    ~VpnFrontendDispatcher() override;
    VpnFrontendDispatcher(const VpnFrontendDispatcher &) = delete;
    VpnFrontendDispatcher &operator=(const VpnFrontendDispatcher &) = delete;

    // Replays the cached state to the frontend, then registers it. With
    // multi-window off, nothing is registered once a main window (a
    // MainWindowFrontend) is.
    void addFrontend(const QSharedPointer<VpnFrontend> &frontend);
    void removeFrontend(const VpnFrontend *frontend);
    // The caches stay.
    void removeAllFrontends();
    void setMultiWindowEnabled(bool enabled) { m_multiWindowEnabled = enabled; }
    // The registered frontends in registration order, for the GUI's queries.
    const QList<QSharedPointer<VpnFrontend>> &frontends() const { return m_frontends; }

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
    template<typename Call> void forEachFrontend(Call call);
    bool holdsMainWindow() const;
    void replayTo(VpnFrontend &frontend) const;
    template<typename Message> void setLastStatus(const Message &message);

    QList<QSharedPointer<VpnFrontend>> m_frontends;
    QList<QSharedPointer<VpnFrontendMessage>> m_startupProgressMessages;
    QList<QSharedPointer<VpnFrontendMessage>> m_lastStatusMessage;
    bool m_multiWindowEnabled = false;
    NewConfigDownloadedMessage m_lastNewConfig;
};
