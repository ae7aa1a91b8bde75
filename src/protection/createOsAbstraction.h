#pragma once

#include "os/NullSigTermHandlerHolder.h"
#include "os/OsAbstraction.h"

#include <memory>

// The process's one OS layer, made once per run mode. Logs the system
// information. The default run mode passes a SigTermHandlerHolderImpl, so that
// its installSigTermHandler catches termination signals; the other run modes
// never install the handler.
std::unique_ptr<OsAbstraction> createOsAbstraction(
    std::unique_ptr<SigTermHandlerHolder> sigTermHandler
    = std::make_unique<NullSigTermHandlerHolder>());
