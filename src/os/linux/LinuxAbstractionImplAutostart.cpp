#include "os/linux/LinuxAbstractionImpl.h"

// Autostart is not offered yet.

bool LinuxAbstractionImpl::isAutostartSupported()
{
    return false;
}

void LinuxAbstractionImpl::enableAutostart() { }

void LinuxAbstractionImpl::disableAutostart() { }

bool LinuxAbstractionImpl::isAutostartEnabled()
{
    return false;
}
