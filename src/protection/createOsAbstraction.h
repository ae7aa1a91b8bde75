#pragma once

#include "os/NullSigTermHandlerHolder.h"
#include "os/OsAbstraction.h"
#include "protection/linux/LinuxNetworkProtectionFactory.h"

#include <memory>

// The process's one OS layer, made once per run mode. Logs the system
// information. The default run mode passes a SigTermHandlerHolderImpl, so that
// its installSigTermHandler catches termination signals; the other run modes
// never install the handler. The clean-up takes the DNS manager from root's
// record.
std::unique_ptr<OsAbstraction> createOsAbstraction(
    std::unique_ptr<SigTermHandlerHolder> sigTermHandler
    = std::make_unique<NullSigTermHandlerHolder>(),
    LinuxNetworkProtectionFactory::DnsManagerChoice dnsManagerChoice
    = LinuxNetworkProtectionFactory::DnsManagerChoice::UserSetting);
