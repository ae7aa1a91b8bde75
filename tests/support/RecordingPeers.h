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
#include "model/ServerSiteDetailsLists.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/DnsListEntry.h"

#include <QStringList>
#include <functional>

namespace kelvoran::test {

// One call as a peer saw it: a short text naming the call and what tells its
// argument apart, the message id and the address of the argument.
struct RecordedCall {
    QString text;
    quint64 id = 0;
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
    void record(const QString &text, quint64 id = 0, const void *address = nullptr)
    {
        calls.append({ text, id, address });
    }

    bool *m_destroyed;
};

inline QSharedPointer<ConnectionParameters> noParameters()
{
    return QSharedPointer<NullConnectionParameters>::create();
}

// Sends one event, named by a short step of a test table:
//   init:<text>, step:<text>   start-up progress in state INIT or ONGOING
//   running, aborted, tryagain start-up results
//   newconfig:<login error>    a new configuration told apart by its error text
//   disconnected, connected, password, terminated, error, fatal, dismiss, bytes, ad
inline void send(VpnFrontend &target, const QString &step)
{
    const QString name = step.section(':', 0, 0);
    const QString text = step.section(':', 1);
    const auto parameters = noParameters();
    if (name == "init" || name == "step")
        target.vpnStartupProgress(VpnStartupProgress(
            parameters, text, name == "init" ? ProgressState::INIT : ProgressState::ONGOING));
    else if (name == "running" || name == "aborted" || name == "tryagain")
        target.vpnStartupResult(VpnStartupResult(parameters,
            name == "running"       ? ResultType::RUNNING
                : name == "aborted" ? ResultType::ABORTED
                                    : ResultType::TRY_AGAIN,
            "", 0));
    else if (name == "newconfig")
        target.newConfigDownloaded(
            NewConfigDownloadedMessage(parameters, ServerSiteDetailsLists(), {}, text));
    else if (name == "disconnected")
        target.vpnDisconnectedState(DisconnectedState(
            parameters, false, "user", "secret", true, ServerSiteDetailsLists(), {}));
    else if (name == "connected")
        target.vpnConnectionState(ConnectedState(parameters, true));
    else if (name == "password")
        target.vpnPasswordRequest(PasswordRequestMessage(parameters, 0, "user", "", false, 0));
    else if (name == "terminated")
        target.vpnTerminated(VpnTerminationReport(parameters));
    else if (name == "error" || name == "fatal") {
        const VpnFrontendErrorMessage message(parameters, name == "fatal", "text", "info");
        name == "fatal" ? target.fatalError(message) : target.error(message);
    } else if (name == "dismiss")
        target.dismissFrontendMessage(7);
    else if (name == "bytes")
        target.byteCount(ByteCount(1, 2));
    else if (name == "ad")
        target.advertisement(AdvertisementMessage(parameters, Banner(), Announcement()));
    else
        qFatal("Unknown step %s", qPrintable(step));
}

} // namespace kelvoran::test
