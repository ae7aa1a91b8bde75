#include "protection/createOsAbstraction.h"

#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

std::unique_ptr<OsAbstraction> createOsAbstraction()
{
    return std::make_unique<LinuxAbstractionImpl>(
        std::make_unique<LinuxNetworkProtectionFactory>());
}
