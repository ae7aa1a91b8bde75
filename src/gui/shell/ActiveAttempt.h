#pragma once

class QEventLoop;
class VpnBackend;
class VpnStartupProgress;
class VpnStartupResult;

// Whether a connection attempt is under way, as a frontend's own events tell
// it: from its first start-up step or a RUNNING result until a disconnected
// state or a termination report. A quit path stops it and waits for the end.
class ActiveAttempt {
public:
    static constexpr int defaultStopTimeoutMs = 30000;

    bool isActive() const { return m_phase != Phase::None; }

    void onStartupProgress(const VpnStartupProgress &message);
    void onStartupResult(const VpnStartupResult &message);
    void onConnected();
    // A disconnected state or a termination report; wakes a running stop().
    void onEnded();

    // Sends abortConnection during start-up, stopVpn once started, then runs
    // the event loop without user input until onEnded() or the time-out.
    // False when the time-out passed first.
    bool stop(VpnBackend *backend, int timeoutMs);

private:
    enum class Phase { None, StartingUp, Started };

    Phase m_phase = Phase::None;
    QEventLoop *m_wait = nullptr;
};
