#include "PeerProcess.h"

#include "TestTime.h"

#include <QDeadlineTimer>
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

bool PeerProcess::waitForOutput(const QByteArray &text, int milliseconds)
{
    QDeadlineTimer deadline(scaled(milliseconds));
    m_output += readAll();
    while (!m_output.contains(text) && state() != NotRunning && !deadline.hasExpired()) {
        waitForReadyRead(scaled(100));
        m_output += readAll();
    }
    return m_output.contains(text);
}

} // namespace kelvoran::test
