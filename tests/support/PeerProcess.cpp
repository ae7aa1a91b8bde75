#include "PeerProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace kelvoran::test {

void PeerProcess::setupChildProcess()
{
    // Kept across the exec of ip netns exec and of the daemon it starts.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended between the fork and the line above.
    if (::getppid() != m_parent)
        ::_exit(1);
}

} // namespace kelvoran::test
