#include "protection/createOsAbstraction.h"

#include "os/linux/LinuxAbstractionImpl.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

std::unique_ptr<OsAbstraction> createOsAbstraction(
    std::unique_ptr<SigTermHandlerHolder> sigTermHandler)
{
    return std::make_unique<LinuxAbstractionImpl>(std::make_unique<LinuxNetworkProtectionFactory>(),
        LinuxAbstractionOptions(), std::move(sigTermHandler));
}
