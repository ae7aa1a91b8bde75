/*
 * Switches one thread's effective capability set to CAP_NET_BIND_SERVICE alone and back again,
 * through capget and capset. The constructor saves the old set before it raises the new one, and
 * the destructor restores what was saved. Both must run on the same thread, since the calls act on
 * their caller.
 */
#include "os/linux/PrivilegedPortWindow.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned bit(int capability)
{
    // CAP_NET_BIND_SERVICE is 10, so its mask is 1 << 10 = 0x400, in the first of the two 32-bit
    // words.
    return 1u << capability;
}

// The calling thread's sets, through the system calls themselves: they act
// on one thread, as the window must.
bool getCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return syscall(SYS_capget, &header, data) == 0;
}

bool setEffective(const unsigned (&effective)[2])
{
    // capset replaces the permitted and inheritable sets too, so they are read first and written
    // back unchanged.
    __user_cap_data_struct data[2];
    if (!getCapabilities(data))
        return false;
    data[0].effective = effective[0];
    data[1].effective = effective[1];
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool PrivilegedPortWindow::isPossible()
{
    __user_cap_data_struct data[2];
    return getCapabilities(data) && (data[0].permitted & bit(CAP_NET_BIND_SERVICE)) != 0;
}

PrivilegedPortWindow::PrivilegedPortWindow()
{
    __user_cap_data_struct data[2];
    if (!getCapabilities(data))
        return;
    if (data[0].effective & bit(CAP_NET_BIND_SERVICE)) {
        m_open = true;
        return;
    }
    if (!(data[0].permitted & bit(CAP_NET_BIND_SERVICE)))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // Set before the attempt, so the destructor writes the saved set back even after a failed
    // raise.
    m_raised = true;
    m_open = setEffective({ bit(CAP_NET_BIND_SERVICE), 0 });
    if (!m_open)
        qWarning() << "Could not allow binding the look-ups' ports:" << strerror(errno);
}

PrivilegedPortWindow::~PrivilegedPortWindow()
{
    if (!m_raised)
        return;
    if (!setEffective(m_effective)) {
        // The thread would go on with more than the user's rights.
        qCritical().noquote() << "Could not put back the thread's capabilities, ending at once:"
                              << strerror(errno);
        _exit(1);
    }
}
