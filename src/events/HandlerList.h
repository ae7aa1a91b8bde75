#pragma once

#include "events/OpenVpnLifeCycleHandler.h"

#include <QList>
#include <QSharedPointer>

// The ordered composite the tunnel driver raises every event on. Each event
// goes to a snapshot of the list, so handlers may append to or clear the list
// from inside an event: the change counts from the next event on, and a
// dropped handler lives until the current delivery ends. Nothing is caught:
// an exception ends the delivery and reaches the caller.
class HandlerList : public OpenVpnLifeCycleHandler {
public:
    HandlerList() = default;
    ~HandlerList() override;
    HandlerList(const HandlerList &) = delete;
    HandlerList &operator=(const HandlerList &) = delete;

    // The same handler appended twice hears every event twice.
    void append(const QSharedPointer<OpenVpnLifeCycleHandler> &handler);
    void clear();
    // The handlers in delivery order.
    QList<QSharedPointer<OpenVpnLifeCycleHandler>> handlers() const { return m_handlers; }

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

private:
    template<typename Event, typename... Arguments>
    void deliver(Event event, Arguments &...arguments);

    QList<QSharedPointer<OpenVpnLifeCycleHandler>> m_handlers;
};
