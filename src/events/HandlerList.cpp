/*
 * Fans each lifecycle event out to the appended handlers, one after another in the order they were
 * appended. The event methods hold no logic of their own: each passes its member pointer and
 * arguments to deliver(), which makes the calls on a copy of the list.
 */
#include "events/HandlerList.h"

HandlerList::~HandlerList()
{
    clear();
}

void HandlerList::append(const QSharedPointer<OpenVpnLifeCycleHandler> &handler)
{
    m_handlers.append(handler);
}

void HandlerList::clear()
{
    m_handlers.clear();
}

// Arguments are taken by reference and never copied, so the handlers share one object: what an
// earlier handler changes in a command or a Hold, the later ones see.
template<typename Event, typename... Arguments>
void HandlerList::deliver(Event event, Arguments &...arguments)
{
    // The copy holds its own share of every handler for the whole delivery.
    const QList<QSharedPointer<OpenVpnLifeCycleHandler>> snapshot = m_handlers;
    // With handlers A and B, if A calls clear() inside onHold, m_handlers is empty but B still
    // gets this onHold; the next event reaches neither. An event raised from inside a handler
    // takes its own copy and runs through it before this loop moves on.
    for (const QSharedPointer<OpenVpnLifeCycleHandler> &handler : snapshot)
        ((*handler).*event)(arguments...);
}

void HandlerList::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    deliver(&OpenVpnLifeCycleHandler::onOpenVpnPrepareArguments, command);
}

void HandlerList::onOpenVpnStarted(QProcess &process)
{
    deliver(&OpenVpnLifeCycleHandler::onOpenVpnStarted, process);
}

void HandlerList::onOpenVpnFailedToStart()
{
    deliver(&OpenVpnLifeCycleHandler::onOpenVpnFailedToStart);
}

void HandlerList::onOpenVpnTerminated()
{
    deliver(&OpenVpnLifeCycleHandler::onOpenVpnTerminated);
}

void HandlerList::onManagementConnected()
{
    deliver(&OpenVpnLifeCycleHandler::onManagementConnected);
}

void HandlerList::onHold(Hold &hold)
{
    deliver(&OpenVpnLifeCycleHandler::onHold, hold);
}

void HandlerList::onState(OpenVpnState &state)
{
    deliver(&OpenVpnLifeCycleHandler::onState, state);
}

void HandlerList::onPasswordRequest(int failedAuthentications)
{
    deliver(&OpenVpnLifeCycleHandler::onPasswordRequest, failedAuthentications);
}

void HandlerList::onByteCount(const ByteCount &byteCount)
{
    deliver(&OpenVpnLifeCycleHandler::onByteCount, byteCount);
}

void HandlerList::onFatal(const QString &message)
{
    deliver(&OpenVpnLifeCycleHandler::onFatal, message);
}

void HandlerList::onManagementDisconnected()
{
    deliver(&OpenVpnLifeCycleHandler::onManagementDisconnected);
}

void HandlerList::onRemote(Remote &remote)
{
    deliver(&OpenVpnLifeCycleHandler::onRemote, remote);
}

void HandlerList::onUp(UpDownEnvironment &environment)
{
    deliver(&OpenVpnLifeCycleHandler::onUp, environment);
}

void HandlerList::onDown(UpDownEnvironment &environment)
{
    deliver(&OpenVpnLifeCycleHandler::onDown, environment);
}

void HandlerList::onControlChannelCipher(const QString &tlsVersion, const QString &cipher)
{
    deliver(&OpenVpnLifeCycleHandler::onControlChannelCipher, tlsVersion, cipher);
}

void HandlerList::onDtlsCipher(const QString &dtlsVersion, const QString &cipher)
{
    deliver(&OpenVpnLifeCycleHandler::onDtlsCipher, dtlsVersion, cipher);
}
