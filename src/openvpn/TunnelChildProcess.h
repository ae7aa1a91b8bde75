#pragma once

#include "os/linux/UserChildProcess.h"

#include <sys/types.h>

// The child program of an obfuscation tunnel: it runs with the user's ids
// only and is killed by the kernel when the process that started it ends, so
// no tunnel child outlives a crashed backend.
class TunnelChildProcess : public UserChildProcess {
public:
    TunnelChildProcess();

protected:
    void setupChildProcess() override;

private:
    pid_t m_parent;
};
