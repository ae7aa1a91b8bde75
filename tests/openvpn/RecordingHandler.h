/*
 * Appends one text to events for each callback it overrides, in the order the calls arrive. Six of
 * the callbacks then run a hook, if the test has set one, with the same argument they were given.
 * The text goes in before the hook runs, so events that a hook sets off directly are listed after
 * the one that caused them.
 */
#pragma once

#include "events/Hold.h"
#include "events/NullHandler.h"
#include "events/OpenVpnState.h"
#include "events/UpDownEnvironment.h"
#include "messaging/ByteCount.h"
#include "serverlist/Remote.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

// A handler list of one that writes every event down as a short text and can
// act on an event the way a real handler would.
class RecordingHandler : public NullHandler {
public:
    QStringList events;
    std::function<void(AbstractVpnCommand &)> prepareAction;
    std::function<void(Hold &)> holdAction;
    std::function<void(Remote &)> remoteAction;
    std::function<void(int)> passwordAction;
    std::function<void(QProcess &)> startedAction;
    // Gets the state as const, so this hook can read it but not change it, unlike the hooks that
    // take a plain reference.
    std::function<void(const OpenVpnState &)> stateAction;

    // Counts entries that begin with the text, so "hold" also counts "hold first", while
    // "connected" does not count "disconnected". The escaping makes the dots of an address match
    // only dots.
    int count(const QString &event) const
    {
        return events.filter(QRegularExpression("^" + QRegularExpression::escape(event))).size();
    }

    void onOpenVpnPrepareArguments(AbstractVpnCommand &command) override
    {
        events << "prepare";
        if (prepareAction)
            prepareAction(command);
    }
    void onOpenVpnStarted(QProcess &process) override
    {
        events << "started";
        if (startedAction)
            startedAction(process);
    }
    void onOpenVpnFailedToStart() override { events << "failedToStart"; }
    void onOpenVpnTerminated() override { events << "terminated"; }
    void onManagementConnected() override { events << "connected"; }
    void onHold(Hold &hold) override
    {
        events << (hold.isFirst() ? "hold first" : "hold");
        if (holdAction)
            holdAction(hold);
    }
    void onState(OpenVpnState &state) override
    {
        // Empty fields keep their separators: a state WAIT with no cause and no addresses becomes
        // "state WAIT" followed by three spaces, and an expected text must contain them.
        events << QStringList { "state", state.name(), state.cause(), state.localIp(),
            state.remoteIp() }
                      .join(' ');
        if (stateAction)
            stateAction(state);
    }
    void onPasswordRequest(int failures) override
    {
        events << QStringLiteral("password %1").arg(failures);
        if (passwordAction)
            passwordAction(failures);
    }
    void onByteCount(const ByteCount &count) override
    {
        // Received comes before sent: 10 bytes in and 20 out give "bytecount 10 20".
        events
            << QStringLiteral("bytecount %1 %2").arg(count.bytesReceived()).arg(count.bytesSent());
    }
    void onFatal(const QString &message) override { events << "fatal " + message; }
    void onManagementDisconnected() override { events << "disconnected"; }
    void onRemote(Remote &remote) override
    {
        events << QStringLiteral("remote %1 %2 %3")
                      .arg(remote.host())
                      .arg(remote.port())
                      .arg(remote.protocol());
        if (remoteAction)
            remoteAction(remote);
    }
    void onUp(UpDownEnvironment &environment) override
    {
        events << "up " + environment.deviceName() + ' ' + environment.routeVpnGateway().toString();
    }
    void onDown(UpDownEnvironment &environment) override
    {
        events << "down " + environment.deviceName() + ' '
                + environment.routeVpnGateway().toString();
    }
    void onControlChannelCipher(const QString &tlsVersion, const QString &cipher) override
    {
        events << "cipher " + tlsVersion + ' ' + cipher;
    }
};
