#pragma once

// Ends the processes whose parent is this process: SIGTERM, and SIGKILL to
// those still running after graceMs; each is reaped. The clean-up run mode
// that a termination signal makes of the client inherits the tunnel
// programs the client started (a userspace WireGuard daemon, a wrapper),
// which no one else would end. Only this process's own children are ever
// touched. Answers how many there were.
int endChildProcesses(int graceMs);
