#pragma once

#include <atomic>
#include <sys/types.h>

// The id of the running tunnel program, 0 while none runs. The lifecycle
// events write it on the main thread; the termination-signal handler reads it
// in signal context, where only a lock-free load is safe.
extern std::atomic<pid_t> vpnProcessId;

static_assert(std::atomic<pid_t>::is_always_lock_free,
    "the termination-signal handler cannot read vpnProcessId safely");
