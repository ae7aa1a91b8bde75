#include "openvpn/TunnelChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TunnelChildProcess::TunnelChildProcess() : m_parent(getpid()) { }

void TunnelChildProcess::setupChildProcess()
{
    UserChildProcess::setupChildProcess();
    // Set after the ids changed, which clear it. A parent that died before
    // this call left the child with another parent already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != m_parent)
        _exit(127);
}
