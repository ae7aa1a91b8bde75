#pragma once

#include "base/AbstractRunnable.h"

#include <QStringList>

#include <functional>
#include <memory>

class OsAbstraction;

// The clean-up run mode ("--cleanup"): puts back what a run that ended
// abnormally left on the machine, and what a run stopped by a termination
// signal hands over to it: the tunnel programs a killed client left, the
// firewall chains of the outside-DNS blocker and of the LAN blocker, the
// WireGuard link, the saved name servers, the single-instance socket, the
// WebSocket token files and the private directory made for them in /tmp when
// it is left empty, the recorded host routes and the blackhole routes.
// Every step runs, whatever the earlier ones found or failed at.
//
// What it restores and deletes, and every choice it makes (the DNS manager,
// where it logs), comes from root's own records or their defaults: it reads
// no file in the user's home, her settings file among them, which she could
// make a FIFO to hold it or a stream that faults its reader. The one file of
// hers it writes is her log, where the run logged to a file: in the folder
// root's record names, opened with her ids, only a regular file of hers. While a backend
// of any user holds the machine lock nothing is left over: its chains, routes
// and name servers are in use, so nothing is touched at all. It needs root:
// run by a user who cannot become root it says so and does nothing.
//
// Making one touches nothing: the command line makes the chosen run mode
// once before the privilege drop and the log, only to learn whether it shows
// a window.
class CleanUpRunnable : public AbstractRunnable {
public:
    static constexpr int cleanedUpExitCode = 0;
    // A step failed (each says why on standard error); the later steps
    // still ran. Also when the machine lock could not be looked at, and when
    // the process cannot become root.
    static constexpr int stepFailedExitCode = 1;
    // Another instance, of any user, is running; nothing was changed.
    static constexpr int instanceRunningExitCode = 2;

    using OsAbstractionCreator = std::function<std::unique_ptr<OsAbstraction>()>;

    // Time the programs a client left get to end before they are killed.
    static constexpr int childGraceMs = 3000;

    // The OS layer is the process's own unless a test passes another. The
    // program's own run mode ends its child processes first: after a
    // termination signal they are the tunnel programs the client started (a
    // run inside a test's process would end the test's own).
    explicit CleanUpRunnable(
        const OsAbstractionCreator &createOs = {}, bool endChildPrograms = false);

    int run() override;

private:
    // Runs one step and says on standard error when it failed, and why: it
    // failed when it says so or when the OS layer reported a tool's failure
    // meanwhile.
    bool step(const QString &name, const std::function<bool()> &action);

    OsAbstractionCreator m_createOs;
    bool m_endChildPrograms;
    // The OS layer's reports of the step that runs.
    QStringList m_toolFailures;
};
