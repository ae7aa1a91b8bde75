/*
 * Assembles the OS layer from a network factory with a fixed wg path, default options and the
 * caller's signal handler, whose ownership moves in.
 */
#include "protection/createOsAbstraction.h"

#include "os/linux/LinuxAbstractionImpl.h"

std::unique_ptr<OsAbstraction> createOsAbstraction(
    std::unique_ptr<SigTermHandlerHolder> sigTermHandler,
    LinuxNetworkProtectionFactory::DnsManagerChoice dnsManagerChoice)
{
    return std::make_unique<LinuxAbstractionImpl>(
        std::make_unique<LinuxNetworkProtectionFactory>(
            QStringLiteral("/usr/bin/wg"), dnsManagerChoice),
        LinuxAbstractionOptions(), std::move(sigTermHandler));
}
