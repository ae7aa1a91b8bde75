/*
 * Follows one connection attempt through frontend events and lets a caller stop it within a time
 * limit. The events move the phase, which decides the request stop() sends to the backend. stop()
 * keeps the callback until finish() runs it, with true from onEnded() or false from the timer.
 */
#include "shell/ActiveAttempt.h"

#include "messaging/ConnectedState.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"

ActiveAttempt::ActiveAttempt()
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timeout, &QTimer::timeout, [this] { finish(false); });
}

void ActiveAttempt::onStartupProgress(const VpnStartupProgress &message)
{
    if (message.isInit()) {
        m_phase = Phase::StartingUp;
        m_established = false;
    }
}

void ActiveAttempt::onStartupResult(const VpnStartupResult &message)
{
    if (message.resultType() == ResultType::RUNNING)
        m_phase = Phase::Started;
}

void ActiveAttempt::onConnectionState(const ConnectedState &message)
{
    m_phase = Phase::Started;
    if (message.state() == QLatin1String("CONNECTED"))
        m_established = true;
}

void ActiveAttempt::onEnded()
{
    // The phase is reset before finish(), so the callback already sees isActive() as false.
    m_phase = Phase::None;
    m_established = false;
    finish(true);
}

void ActiveAttempt::stop(VpnBackend *backend, int timeoutMs, const Done &done)
{
    if (!isActive()) {
        done(true);
        return;
    }
    m_done = done;
    m_timeout.start(timeoutMs);
    // The answer may come inside the call, through a direct transport.
    if (m_phase == Phase::StartingUp)
        backend->abortConnection();
    else
        backend->stopVpn();
}

void ActiveAttempt::finish(bool stopped)
{
    if (!m_done)
        return;
    m_timeout.stop();
    // m_done is emptied before the call, so the callback may itself call stop(), and a later end
    // event finds nothing to finish.
    const Done done = std::exchange(m_done, Done());
    done(stopped);
}
