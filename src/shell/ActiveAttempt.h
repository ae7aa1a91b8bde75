#pragma once

#include <QTimer>
#include <functional>

class ConnectedState;
class VpnBackend;
class VpnStartupProgress;
class VpnStartupResult;

// Whether a connection attempt is under way, as a frontend's own events tell
// it: from its first start-up step or a RUNNING result until a disconnected
// state or a termination report, and whether its tunnel has come up. A quit
// path stops it and goes on when it has ended.
class ActiveAttempt {
public:
    static constexpr int defaultStopTimeoutMs = 30000;
    // Whether the attempt ended before the time-out.
    using Done = std::function<void(bool stopped)>;

    ActiveAttempt();

    bool isActive() const { return m_phase != Phase::None; }
    // The tunnel reported CONNECTED since the attempt began: the user is
    // protected by it, not merely waiting for it.
    bool isEstablished() const { return m_established; }

    void onStartupProgress(const VpnStartupProgress &message);
    void onStartupResult(const VpnStartupResult &message);
    void onConnectionState(const ConnectedState &message);
    // A disconnected state or a termination report; finishes a running stop().
    void onEnded();

    // Sends abortConnection during start-up, stopVpn once started, and calls
    // done when the attempt has ended or the time-out passed; at once when
    // none is active. It does not wait: the backend may be inside a start
    // request that runs the events itself, and acts on the abort only once
    // the events it runs have returned to it.
    void stop(VpnBackend *backend, int timeoutMs, const Done &done);

private:
    enum class Phase { None, StartingUp, Started };

    void finish(bool stopped);

    Phase m_phase = Phase::None;
    bool m_established = false;
    Done m_done;
    QTimer m_timeout;
};
