#pragma once

#include <sys/types.h>

// The running tunnel program, which a termination signal kills. The
// lifecycle events record it on the main thread; the termination-signal
// handler reads it in signal context.

// Records the tunnel program with its start time, or forgets it (0).
void recordVpnProcess(pid_t pid);

// Async-signal-safe: the recorded id while that process still runs, or 0. A
// tunnel whose end went unnoticed leaves its id free for another process,
// which a kill as root must spare.
pid_t runningVpnProcess();
