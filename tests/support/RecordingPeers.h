/*
 * Stands in for both ends of the VPN message interfaces in tests and drives them by short step
 * names. The recorders append a RecordedCall for each call they receive and then run an optional
 * callback. In the other direction, eventFor and commandFor turn a name into a function that makes
 * the matching call on whatever target it gets, so one step can drive a recorder or a JSON sender
 * alike. framesOf collects the bytes such a sender emits for a list of steps, while the string
 * helpers at the top turn recorded calls into text for comparisons and failure messages.
 */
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
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"
#include "model/ServerSiteDetailsLists.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/DnsListEntry.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QStringList>
#include <functional>

namespace kelvoran::test {

// One call as a peer saw it: a short text naming the call and what tells its
// argument apart, the message id, the address of the argument and its JSON
// form (empty for an argument without one).
struct RecordedCall {
    QString text;
    // Not always a message id: byteCount() stores the received bytes here, and calls that bring
    // neither an id nor a count leave 0.
    quint64 id = 0;
    // For identity checks only. The recorder does not own the argument, so the pointer may dangle
    // once the sender's message is gone; compare it, but don't dereference it.
    const void *address = nullptr;
    QJsonObject json;
};

inline QStringList texts(const QList<RecordedCall> &calls)
{
    QStringList result;
    for (const RecordedCall &call : calls)
        result << call.text;
    return result;
}

// One line per call for a failure message: its text, then its state,
// message and informative text where it has them.
inline QString describe(const QList<RecordedCall> &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls) {
        QStringList line { call.text };
        for (const char *field : { "state", "message", "informative-text" }) {
            // A missing key yields an undefined value whose toString() is empty, so calls without
            // JSON, or without this field, simply add nothing to the line.
            const QString value = call.json.value(field).toString();
            if (!value.isEmpty())
                line << value;
        }
        lines << line.join(' ');
    }
    return lines.join('\n');
}

// "STEP STATE" for a progress message, "result TYPE message" for the
// result, "error message" for an error, the call's text for the rest.
inline QString startupStep(const RecordedCall &call)
{
    // mid() cuts by length and does not compare the prefix: PROGRESS_STATE_ONGOING loses its first
    // 15 characters and leaves ONGOING, so the prefix here must stay in step with the JSON names.
    if (call.text.startsWith("progress:"))
        return call.json.value("progress-message").toString() + ' '
            + call.json.value("state").toString().mid(QStringLiteral("PROGRESS_STATE_").size());
    if (call.text.startsWith("result:"))
        return "result " + call.json.value("result-type").toString() + ' '
            + call.json.value("message").toString();
    // Compared whole rather than by prefix, because these two texts are recorded without a suffix.
    if (call.text == "error" || call.text == "fatal")
        return call.text + ' ' + call.json.value("message").toString();
    return call.text;
}

// A frontend that records every event. onEvent runs after each record, so a
// test can make the frontend act while it handles an event.
class RecordingFrontend : public VpnFrontend {
public:
    // The flag belongs to the caller and must outlive the recorder, whose destructor writes to it.
    // It is only ever set to true, so the caller has to start it at false; null turns the
    // reporting off.
    explicit RecordingFrontend(bool *destroyed = nullptr) : m_destroyed(destroyed) { }
    ~RecordingFrontend() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

    void vpnDisconnectedState(const DisconnectedState &m) override
    {
        record("disconnected", m.id(), &m, m.toJson());
    }
    void vpnStartupProgress(const VpnStartupProgress &m) override
    {
        // The state is left out of the text, so init and step events with the same message record
        // alike; startupStep() or the JSON tells them apart.
        record("progress:" + m.progressMessage(), m.id(), &m, m.toJson());
    }
    void vpnStartupResult(const VpnStartupResult &m) override
    {
        record("result:" + resultTypeToString(m.resultType()), m.id(), &m, m.toJson());
    }
    void vpnConnectionState(const ConnectedState &m) override
    {
        record("connected", m.id(), &m, m.toJson());
    }
    void error(const VpnFrontendErrorMessage &m) override
    {
        record("error", m.id(), &m, m.toJson());
    }
    void fatalError(const VpnFrontendErrorMessage &m) override
    {
        record("fatal", m.id(), &m, m.toJson());
    }
    void vpnTerminated(const VpnTerminationReport &m) override
    {
        record("terminated", m.id(), &m, m.toJson());
    }
    void dismissFrontendMessage(quint64 messageId) override
    {
        // Only a number arrives here, so there is no object whose address or JSON could be kept.
        record("dismiss", messageId, nullptr);
    }
    void vpnPasswordRequest(const PasswordRequestMessage &m) override
    {
        record("password", m.id(), &m, m.toJson());
    }
    void byteCount(const ByteCount &m) override
    {
        // The received bytes take the place of the id, which lets a test check the count without
        // going through the JSON.
        record("bytes", m.bytesReceived(), &m, m.toJson());
    }
    void newConfigDownloaded(const NewConfigDownloadedMessage &m) override
    {
        record("newconfig:" + m.loginStatusError(), m.id(), &m, m.toJson());
    }
    void advertisement(const AdvertisementMessage &m) override
    {
        record("ad", m.id(), &m, m.toJson());
    }
    void setVisible(bool visible) override { record(visible ? "shown" : "hidden", 0, nullptr); }

    QList<RecordedCall> calls;
    std::function<void(const QString &text)> onEvent;

private:
    void record(const QString &text, quint64 id, const void *address,
        const QJsonObject &json = QJsonObject())
    {
        // Appended before the callback runs, so onEvent finds the current call last in the list,
        // and an event it triggers in turn is listed after its cause. Such nested calls grow the
        // list, so don't hold a reference to an entry across them.
        calls.append({ text, id, address, json });
        // Calling an empty std::function throws, hence the test for recorders that have no
        // callback.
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

    void sendError(const VpnBackendErrorMessage &m) override
    {
        record("sendError", m.id(), &m, m.toJson());
    }
    void startVpn(const StartVpnMessage &m) override { record("startVpn", m.id(), &m, m.toJson()); }
    void skipCurrentOperation() override { record("skipCurrentOperation"); }
    void abortConnection() override { record("abortConnection"); }
    void passwordReply(const PasswordReplyMessage &m) override
    {
        record("passwordReply", m.id(), &m, m.toJson());
    }
    void stopVpn() override { record("stopVpn"); }
    void setSystemNameServers(const DnsListEntry &entry) override
    {
        // The name goes behind the colon in the form commandFor() accepts, so a recorded text can
        // be used as a step again.
        record("setSystemNameServers:" + entry.name(), 0, &entry, entry.toJson());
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
    // Runs after each record, so a test can make the backend act while it
    // handles a command.
    std::function<void(const QString &text)> onCommand;

private:
    // The defaults let commands without an argument pass their name alone. Those names are also
    // the keys commandFor() looks up, so renaming one means changing both places.
    void record(const QString &text, quint64 id = 0, const void *address = nullptr,
        const QJsonObject &json = QJsonObject())
    {
        calls.append({ text, id, address, json });
        if (onCommand)
            onCommand(text);
    }

    bool *m_destroyed;
};

inline QSharedPointer<ConnectionParameters> noParameters()
{
    // A real object rather than a null pointer, and a new one on each call.
    return QSharedPointer<NullConnectionParameters>::create();
}

// One event, named by a short step of a test table, built once: every call of
// the returned function sends the very same message object.
//   init:<text>, step:<text>   start-up progress in state INIT or ONGOING
//   running, aborted, tryagain start-up results
//   newconfig:<login error>    a new configuration told apart by its error text
//   disconnected, connected, password, terminated, error, fatal, dismiss, bytes, ad
//   error-as-fatal, fatal-as-error   an error sent through the other operation
//   shown                      setVisible(true)
inline std::function<void(VpnFrontend &)> eventFor(const QString &step)
{
    // Only the first colon splits: "step:a:b" gives the name "step" and the text "a:b", and a step
    // without a colon has an empty text.
    const QString name = step.section(':', 0, 0);
    const QString text = step.section(':', 1);
    const auto parameters = noParameters();
    if (name == "init" || name == "step") {
        // The lambda holds a shared pointer, so the message lives as long as some copy of the
        // returned function does. That keeps its address constant over repeated calls, which a
        // test can check through RecordedCall::address.
        const auto m = QSharedPointer<VpnStartupProgress>::create(
            parameters, text, name == "init" ? ProgressState::INIT : ProgressState::ONGOING);
        return [m](VpnFrontend &target) { target.vpnStartupProgress(*m); };
    }
    if (name == "running" || name == "aborted" || name == "tryagain") {
        // The last branch can only mean "tryagain", as the enclosing condition admits just these
        // three names.
        const auto m = QSharedPointer<VpnStartupResult>::create(parameters,
            name == "running"       ? ResultType::RUNNING
                : name == "aborted" ? ResultType::ABORTED
                                    : ResultType::TRY_AGAIN,
            "", 0);
        return [m](VpnFrontend &target) { target.vpnStartupResult(*m); };
    }
    if (name == "newconfig") {
        const auto m = QSharedPointer<NewConfigDownloadedMessage>::create(
            parameters, ServerSiteDetailsLists(), QList<StealthServerLocation>(), text);
        return [m](VpnFrontend &target) { target.newConfigDownloaded(*m); };
    }
    if (name == "disconnected") {
        const auto m = QSharedPointer<DisconnectedState>::create(parameters, false, "user", true,
            ServerSiteDetailsLists(), QList<StealthServerLocation>());
        return [m](VpnFrontend &target) { target.vpnDisconnectedState(*m); };
    }
    if (name == "connected") {
        const auto m = QSharedPointer<ConnectedState>::create(parameters, true);
        return [m](VpnFrontend &target) { target.vpnConnectionState(*m); };
    }
    if (name == "password") {
        const auto m
            = QSharedPointer<PasswordRequestMessage>::create(parameters, 0, "user", false, 0);
        return [m](VpnFrontend &target) { target.vpnPasswordRequest(*m); };
    }
    if (name == "terminated") {
        const auto m = QSharedPointer<VpnTerminationReport>::create(parameters);
        return [m](VpnFrontend &target) { target.vpnTerminated(*m); };
    }
    if (name == "error" || name == "fatal" || name == "error-as-fatal"
        || name == "fatal-as-error") {
        // The start of the name sets the message's own flag and its end picks the operation.
        // "error-as-fatal" builds a non-fatal message and sends it through fatalError();
        // "fatal-as-error" does the reverse; the plain names match at both ends.
        const bool fatal = name.startsWith("fatal");
        const bool throughFatalError = name.endsWith("fatal");
        const auto m
            = QSharedPointer<VpnFrontendErrorMessage>::create(parameters, fatal, "text", "info");
        return [m, throughFatalError](VpnFrontend &target) {
            throughFatalError ? target.fatalError(*m) : target.error(*m);
        };
    }
    // The id is fixed, so a recorder lists this event with id 7.
    if (name == "dismiss")
        return [](VpnFrontend &target) { target.dismissFrontendMessage(7); };
    if (name == "bytes") {
        const auto m = QSharedPointer<ByteCount>::create(1, 2);
        return [m](VpnFrontend &target) { target.byteCount(*m); };
    }
    if (name == "ad") {
        const auto m
            = QSharedPointer<AdvertisementMessage>::create(parameters, Banner(), Announcement());
        return [m](VpnFrontend &target) { target.advertisement(*m); };
    }
    if (name == "shown")
        return [](VpnFrontend &target) { target.setVisible(true); };
    // qFatal() does not return, so a misspelt step stops the test program instead of being
    // skipped, and no return value is needed here.
    qFatal("Unknown step %s", qPrintable(step));
}

// Sends one event named as for eventFor.
inline void send(VpnFrontend &target, const QString &step)
{
    // The function and its message are temporaries that die after this statement, so the address a
    // recorder keeps is stale afterwards. Keep the result of eventFor() where a test compares
    // addresses.
    eventFor(step)(target);
}

// One command, named as RecordingBackend records it, built once like eventFor's.
inline std::function<void(VpnBackend &)> commandFor(const QString &step)
{
    using Operation = void (VpnBackend::*)();
    // Built on the first call and kept. Only commands without an argument fit the Operation type;
    // the others need a message and are handled one by one below.
    static const QHash<QString, Operation> plain {
        { "skipCurrentOperation", &VpnBackend::skipCurrentOperation },
        { "abortConnection", &VpnBackend::abortConnection },
        { "stopVpn", &VpnBackend::stopVpn },
        { "refreshPublicIp", &VpnBackend::refreshPublicIp },
        { "resetDefaultConfig", &VpnBackend::resetDefaultConfig },
        { "updateServerList", &VpnBackend::updateServerList },
        { "dismissFrontpageLogin", &VpnBackend::dismissFrontpageLogin },
        { "logoutRequested", &VpnBackend::logoutRequested },
        { "loginRequested", &VpnBackend::loginRequested },
        { "tapTunChanged", &VpnBackend::tapTunChanged },
    };
    if (plain.contains(step)) {
        // Copied out so that the lambda holds the member pointer itself. Calling through it still
        // dispatches virtually and reaches the target's override.
        const Operation operation = plain.value(step);
        return [operation](VpnBackend &target) { (target.*operation)(); };
    }
    if (step == "sendError") {
        const auto m = QSharedPointer<VpnBackendErrorMessage>::create("text", "info");
        return [m](VpnBackend &target) { target.sendError(*m); };
    }
    if (step == "startVpn") {
        // The preferences are a null pointer, so a target that handles this command must not rely
        // on having them.
        const auto m = QSharedPointer<StartVpnMessage>::create(
            QSharedPointer<ConnectionPreferences>(), "user", "secret", true);
        return [m](VpnBackend &target) { target.startVpn(*m); };
    }
    if (step == "passwordReply") {
        const auto m = QSharedPointer<PasswordReplyMessage>::create("user", "secret", false);
        return [m](VpnBackend &target) { target.passwordReply(*m); };
    }
    if (step.startsWith("setSystemNameServers:")) {
        // Everything after the first colon becomes the entry's name. Both addresses come from
        // ranges reserved for documentation.
        const auto entry = QSharedPointer<DnsListEntry>::create(
            step.section(':', 1), QHostAddress("192.0.2.53"), QHostAddress("2001:db8::53"), true);
        return [entry](VpnBackend &target) { target.setSystemNameServers(*entry); };
    }
    // The id differs from the 7 that eventFor() uses, so the two directions stay distinguishable
    // in a record.
    if (step == "dismissFrontendMessage")
        return [](VpnBackend &target) { target.dismissFrontendMessage(9); };
    qFatal("Unknown command %s", qPrintable(step));
}

// The byte form a sender writes for the steps, frame after frame.
template<typename Sender, typename Step>
QByteArray framesOf(Sender &sender, const QStringList &steps, Step step)
{
    QByteArray bytes;
    // The lambda refers to the local bytes and stays connected for the sender's lifetime, so the
    // sender must emit nothing after this function returns. The two callers below ensure that with
    // a local sender that is destroyed straight afterwards. Without a context object the lambda
    // runs directly inside the emit, so frames are added in the order they are sent.
    QObject::connect(&sender, &JsonProtoMessageSender::sendQByteArraySignal,
        [&](const QByteArray &frame) { bytes += frame; });
    // Each name builds its own message, so a name listed twice sends two separate objects rather
    // than one object twice.
    for (const QString &name : steps)
        step(name)(sender);
    return bytes;
}

// The frames of commands named as for commandFor.
inline QByteArray commandFrames(BackendMessageFactory &factory, const QStringList &steps)
{
    // A fresh sender for each call, so no sender state carries over from an earlier list. The
    // factory is the caller's and is only borrowed.
    VpnBackendJsonProtoMessageSender sender(factory);
    return framesOf(sender, steps, commandFor);
}

// The frames of events named as for eventFor.
inline QByteArray eventFrames(FrontendMessageFactory &factory, const QStringList &steps)
{
    // Works like commandFrames() in the other direction: this sender is itself a VpnFrontend,
    // which is what lets the event functions call it.
    VpnFrontendJsonProtoMessageSender sender(factory);
    return framesOf(sender, steps, eventFor);
}

} // namespace kelvoran::test
