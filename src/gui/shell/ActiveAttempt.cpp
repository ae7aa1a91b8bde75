/*
 * Tracks the attempt as a phase that the frontend's events move, and lets stop() wait in a nested
 * event loop. The two sides meet in m_wait, which points to stop()'s local loop during that call
 * and is null otherwise.
 */
#include "gui/shell/ActiveAttempt.h"

#include "messaging/VpnBackend.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"

#include <QEventLoop>
#include <QTimer>

void ActiveAttempt::onStartupProgress(const VpnStartupProgress &message)
{
    if (message.isInit())
        m_phase = Phase::StartingUp;
}

void ActiveAttempt::onStartupResult(const VpnStartupResult &message)
{
    if (message.resultType() == ResultType::RUNNING)
        m_phase = Phase::Started;
}

void ActiveAttempt::onConnected()
{
    m_phase = Phase::Started;
}

void ActiveAttempt::onEnded()
{
    m_phase = Phase::None;
    if (m_wait)
        m_wait->quit();
}

bool ActiveAttempt::stop(VpnBackend *backend, int timeoutMs)
{
    if (!isActive())
        return true;
    QEventLoop wait;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &wait, &QEventLoop::quit);
    m_wait = &wait;
    // The answer may come inside the call, through a direct transport.
    if (m_phase == Phase::StartingUp)
        backend->abortConnection();
    else
        backend->stopVpn();
    // quit() has no effect on a loop that is not running yet, so without this check an end
    // reported inside the call would still cost the full time-out.
    if (isActive()) {
        timeout.start(timeoutMs);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_wait = nullptr;
    return !isActive();
}
