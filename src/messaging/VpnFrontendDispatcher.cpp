/*
 * Passes backend events to every registered frontend and keeps enough of them to bring a late
 * frontend up to date. Two lists hold that state: the progress steps of the current start, and at
 * most one last status; the last new configuration is kept beside them. Event methods update this
 * state first and broadcast second. So a frontend registered during a broadcast gets a stored
 * event once, by replay, since the snapshot being walked does not include it.
 */
#include "messaging/VpnFrontendDispatcher.h"

#include "messaging/AdvertisementMessage.h"
#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/MainWindowFrontend.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"

#include <QDebug>
#include <utility>

VpnFrontendDispatcher::~VpnFrontendDispatcher()
{
    // Done while the members still exist, so a frontend whose destructor calls back into the
    // dispatcher finds a valid, empty list.
    removeAllFrontends();
}

void VpnFrontendDispatcher::addFrontend(const QSharedPointer<VpnFrontend> &frontend)
{
    if (!frontend)
        return;
    // With multiple windows off, a main window already in the list blocks every further frontend,
    // whatever its kind.
    if (!m_multiWindowEnabled && holdsMainWindow())
        return;
    // Replayed before it joins the list, so the newcomer sees the stored state ahead of any live
    // event.
    replayTo(*frontend);
    m_frontends.append(frontend);
}

bool VpnFrontendDispatcher::holdsMainWindow() const
{
    for (const QSharedPointer<VpnFrontend> &frontend : m_frontends) {
        // Recognised by its type at run time; a null result means this frontend is not a main
        // window.
        if (dynamic_cast<const MainWindowFrontend *>(frontend.data()))
            return true;
    }
    return false;
}

// Rebuilds the present state for one frontend, in the order progress, status, configuration. After
// an init step, a second step, a RUNNING result and a connected state, it sends both steps and the
// connected state; the result is gone because the status list holds one message.
void VpnFrontendDispatcher::replayTo(VpnFrontend &frontend) const
{
    for (const QSharedPointer<VpnFrontendMessage> &message : m_startupProgressMessages) {
        if (const auto *progress = dynamic_cast<const VpnStartupProgress *>(message.data()))
            frontend.vpnStartupProgress(*progress);
        else
            qDebug() << "Error: a message that is NOT a VpnStartupProgress type is found in "
                        "startupProgressMessages list";
    }
    // The messages are stored by base class, so the casts find which event to call. A new kind of
    // status passed to setLastStatus() needs a branch here, or it is only logged.
    for (const QSharedPointer<VpnFrontendMessage> &message : m_lastStatusMessage) {
        const VpnFrontendMessage *status = message.data();
        if (const auto *disconnected = dynamic_cast<const DisconnectedState *>(status))
            frontend.vpnDisconnectedState(*disconnected);
        else if (const auto *result = dynamic_cast<const VpnStartupResult *>(status))
            frontend.vpnStartupResult(*result);
        else if (const auto *connected = dynamic_cast<const ConnectedState *>(status))
            frontend.vpnConnectionState(*connected);
        else if (const auto *request = dynamic_cast<const PasswordRequestMessage *>(status))
            frontend.vpnPasswordRequest(*request);
        else
            qDebug() << "Error: a message that is NOT a VpnStartupResult, ConnectedState or "
                        "PasswordRequestMessage type is found in lastStatusMessage list";
    }
    // Sent without a condition, even when both lists are empty.
    frontend.newConfigDownloaded(m_lastNewConfig);
}

// Finds the frontend by address and drops one registration. The dispatcher's reference ends on
// return, which destroys the frontend if no one else holds it.
void VpnFrontendDispatcher::removeFrontend(const VpnFrontend *frontend)
{
    for (int i = 0; i < m_frontends.size(); ++i) {
        if (m_frontends.at(i).data() == frontend) {
            // Taken out first, so a frontend destroyed here finds the list consistent.
            const QSharedPointer<VpnFrontend> removed = m_frontends.takeAt(i);
            return;
        }
    }
    qDebug() << "VpnFrontendDispatcher Warning: frontend could not be removed.";
}

void VpnFrontendDispatcher::removeAllFrontends()
{
    // The member is already empty when the old list releases its frontends at the end of the
    // scope, so a destructor that calls removeFrontend() finds no entry and does not disturb the
    // release.
    const QList<QSharedPointer<VpnFrontend>> old = std::exchange(m_frontends, {});
}

// A snapshot keeps the iteration valid, and every frontend alive, when a
// frontend registers or removes frontends while it handles the event.
template<typename Call> void VpnFrontendDispatcher::forEachFrontend(Call call)
{
    // A frontend removed during the broadcast still gets the current event if its turn has not
    // come yet.
    const QList<QSharedPointer<VpnFrontend>> snapshot = m_frontends;
    for (const QSharedPointer<VpnFrontend> &frontend : snapshot)
        call(*frontend);
}

// Replaces the last status with a copy of the message in its concrete type, which replayTo() needs
// for its casts. The copy also outlives the caller's argument.
template<typename Message> void VpnFrontendDispatcher::setLastStatus(const Message &message)
{
    m_lastStatusMessage.clear();
    m_lastStatusMessage.append(QSharedPointer<Message>::create(message));
}

void VpnFrontendDispatcher::vpnDisconnectedState(const DisconnectedState &message)
{
    // Disconnected ends the start sequence, so its steps must not be replayed to a later frontend.
    m_startupProgressMessages.clear();
    setLastStatus(message);
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnDisconnectedState(message); });
}

void VpnFrontendDispatcher::vpnStartupProgress(const VpnStartupProgress &message)
{
    // An init step opens a new start: steps and status of the previous one are dropped, and the
    // init step itself becomes the first entry.
    if (message.isInit()) {
        m_startupProgressMessages.clear();
        m_lastStatusMessage.clear();
    }
    m_startupProgressMessages.append(QSharedPointer<VpnStartupProgress>::create(message));
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnStartupProgress(message); });
}

void VpnFrontendDispatcher::vpnStartupResult(const VpnStartupResult &message)
{
    // A RUNNING result becomes the status and keeps the steps, so a late frontend still sees how
    // the start went. Any other result is passed on but not stored, and the steps are dropped.
    if (message.resultType() == ResultType::RUNNING)
        setLastStatus(message);
    else
        m_startupProgressMessages.clear();
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnStartupResult(message); });
}

void VpnFrontendDispatcher::vpnConnectionState(const ConnectedState &message)
{
    // The progress steps stay, so replay gives them before this state.
    setLastStatus(message);
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnConnectionState(message); });
}

void VpnFrontendDispatcher::error(const VpnFrontendErrorMessage &message)
{
    // Errors are not stored; a frontend registered later does not get them.
    forEachFrontend([&](VpnFrontend &frontend) { frontend.error(message); });
}

void VpnFrontendDispatcher::fatalError(const VpnFrontendErrorMessage &message)
{
    forEachFrontend([&](VpnFrontend &frontend) { frontend.fatalError(message); });
}

void VpnFrontendDispatcher::vpnTerminated(const VpnTerminationReport &message)
{
    // The report itself is not stored: after it a new frontend gets neither steps nor a status,
    // just the configuration.
    m_startupProgressMessages.clear();
    m_lastStatusMessage.clear();
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnTerminated(message); });
}

void VpnFrontendDispatcher::dismissFrontendMessage(quint64 messageId)
{
    forEachFrontend([&](VpnFrontend &frontend) { frontend.dismissFrontendMessage(messageId); });
}

void VpnFrontendDispatcher::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    // Stored as the status, so a frontend that joins while the password is awaited is asked as
    // well. The next status replaces it.
    setLastStatus(message);
    forEachFrontend([&](VpnFrontend &frontend) { frontend.vpnPasswordRequest(message); });
}

void VpnFrontendDispatcher::byteCount(const ByteCount &message)
{
    forEachFrontend([&](VpnFrontend &frontend) { frontend.byteCount(message); });
}

void VpnFrontendDispatcher::newConfigDownloaded(const NewConfigDownloadedMessage &message)
{
    // Kept apart from the status, so neither a termination nor a new start clears it.
    m_lastNewConfig = message;
    forEachFrontend([&](VpnFrontend &frontend) { frontend.newConfigDownloaded(message); });
}

void VpnFrontendDispatcher::advertisement(const AdvertisementMessage &message)
{
    forEachFrontend([&](VpnFrontend &frontend) { frontend.advertisement(message); });
}
