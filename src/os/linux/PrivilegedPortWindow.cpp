#include "os/linux/PrivilegedPortWindow.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned bit(int capability)
{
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
    m_securebits = prctl(PR_GET_SECUREBITS);
    m_raised = true;
    // glibc switches the ids of every thread at once. With the kernel's
    // fix-up a started thread would lose its capability at the first switch
    // back from root, and hold all of root's while the ids are root's.
    // Without it, it keeps its set through every switch: so that it can
    // follow each one (glibc ends the process when a thread cannot), the set
    // also holds the two that change ids, which grant no access and which
    // the saved root id makes moot anyway.
    m_keepsCapability = (data[0].permitted & bit(CAP_SETPCAP)) && m_securebits >= 0
        && setEffective({ bit(CAP_SETPCAP), 0 })
        && prctl(PR_SET_SECUREBITS, m_securebits | SECBIT_NO_SETUID_FIXUP) == 0;
    unsigned raised = bit(CAP_NET_BIND_SERVICE);
    if (m_keepsCapability)
        raised |= data[0].permitted & (bit(CAP_SETUID) | bit(CAP_SETGID));
    else
        qWarning() << "The look-ups' thread may lose its ports at the next switch of the ids:"
                   << strerror(errno);
    m_open = setEffective({ raised, 0 });
    if (!m_open)
        qWarning() << "Could not allow binding the look-ups' ports:" << strerror(errno);
}

PrivilegedPortWindow::~PrivilegedPortWindow()
{
    if (!m_raised)
        return;
    const bool restored = (!m_keepsCapability
                              || (setEffective({ bit(CAP_SETPCAP), 0 })
                                  && prctl(PR_SET_SECUREBITS, m_securebits) == 0))
        && setEffective(m_effective);
    if (!restored) {
        // The thread would go on with more than the user's rights.
        qCritical().noquote() << "Could not put back the thread's capabilities, ending at once:"
                              << strerror(errno);
        _exit(1);
    }
}
