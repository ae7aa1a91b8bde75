#pragma once

#include "messaging/AdvertisementMessage.h"
#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnBackendErrorMessage.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"
#include "settings/DnsListEntry.h"

#include <QStringList>
#include <functional>

namespace kelvoran::test {

// One call as a peer saw it: a short text naming the call and what tells its
// argument apart, the message id and the address of the argument.
struct RecordedCall {
    QString text;
    // Zero for calls that carry no id. byteCount() stores the received byte total here instead.
    quint64 id = 0;
    // For identity checks only. The argument came in by reference and may be gone after the call,
    // so don't dereference this later. Null when the call passed no object.
    const void *address = nullptr;
};

inline QStringList texts(const QList<RecordedCall> &calls)
{
    QStringList result;
    for (const RecordedCall &call : calls)
        result << call.text;
    return result;
}

// A frontend that records every event. onEvent runs after each record, so a
// test can make the frontend act while it handles an event.
class RecordingFrontend : public VpnFrontend {
public:
    // The flag is borrowed: it must outlive this object, since the destructor writes to it. It is
    // only ever set to true, so the test has to start it at false. Null means nobody is told.
    explicit RecordingFrontend(bool *destroyed = nullptr) : m_destroyed(destroyed) { }
    ~RecordingFrontend() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void vpnDisconnectedState(const DisconnectedState &m) override
    {
        record("disconnected", m.id(), &m);
    }
    void vpnStartupProgress(const VpnStartupProgress &m) override
    {
        record("progress:" + m.progressMessage(), m.id(), &m);
    }
    void vpnStartupResult(const VpnStartupResult &m) override
    {
        record("result:" + resultTypeToString(m.resultType()), m.id(), &m);
    }
    void vpnConnectionState(const ConnectedState &m) override { record("connected", m.id(), &m); }
    void error(const VpnFrontendErrorMessage &m) override { record("error", m.id(), &m); }
    void fatalError(const VpnFrontendErrorMessage &m) override { record("fatal", m.id(), &m); }
    void vpnTerminated(const VpnTerminationReport &m) override { record("terminated", m.id(), &m); }
    void dismissFrontendMessage(quint64 messageId) override
    {
        record("dismiss", messageId, nullptr);
    }
    void vpnPasswordRequest(const PasswordRequestMessage &m) override
    {
        record("password", m.id(), &m);
    }
    // A byte count is told apart by its amount, so bytesReceived() takes the place of the id.
    void byteCount(const ByteCount &m) override { record("bytes", m.bytesReceived(), &m); }
    void newConfigDownloaded(const NewConfigDownloadedMessage &m) override
    {
        record("newconfig:" + m.loginStatusError(), m.id(), &m);
    }
    void advertisement(const AdvertisementMessage &m) override { record("ad", m.id(), &m); }

    QList<RecordedCall> calls;
    std::function<void(const QString &text)> onEvent;

private:
    void record(const QString &text, quint64 id, const void *address)
    {
        // Append before calling onEvent. If the callback provokes a second event, that one is
        // recorded after this one, and the list still shows the order in which the events began.
        calls.append({ text, id, address });
        if (onEvent)
            onEvent(text);
    }

    bool *m_destroyed;
};

// A backend that records every command.
class RecordingBackend : public VpnBackend {
public:
    explicit RecordingBackend(bool *destroyed = nullptr) : m_destroyed(destroyed) { }
    ~RecordingBackend() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void sendError(const VpnBackendErrorMessage &m) override { record("sendError", m.id(), &m); }
    void startVpn(const StartVpnMessage &m) override { record("startVpn", m.id(), &m); }
    void skipCurrentOperation() override { record("skipCurrentOperation"); }
    void abortConnection() override { record("abortConnection"); }
    void passwordReply(const PasswordReplyMessage &m) override
    {
        record("passwordReply", m.id(), &m);
    }
    void stopVpn() override { record("stopVpn"); }
    void setSystemNameServers(const DnsListEntry &entry) override
    {
        // The entry is identified by name, not by id: one named "Work" is recorded as
        // "setSystemNameServers:Work" with id 0.
        record("setSystemNameServers:" + entry.name(), 0, &entry);
    }
    void dismissFrontendMessage(quint64 messageId) override
    {
        record("dismissFrontendMessage", messageId);
    }
    void refreshPublicIp() override { record("refreshPublicIp"); }
    void resetDefaultConfig() override { record("resetDefaultConfig"); }
    void updateServerList() override { record("updateServerList"); }
    void dismissFrontpageLogin() override { record("dismissFrontpageLogin"); }
    void logoutRequested() override { record("logoutRequested"); }
    void loginRequested() override { record("loginRequested"); }
    void tapTunChanged() override { record("tapTunChanged"); }

    QList<RecordedCall> calls;

private:
    // The defaults serve commands without arguments, which leave only their text.
    void record(const QString &text, quint64 id = 0, const void *address = nullptr)
    {
        calls.append({ text, id, address });
    }

    bool *m_destroyed;
};

} // namespace kelvoran::test
