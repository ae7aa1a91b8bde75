#pragma once

#include "os/OsAbstraction.h"

#include <memory>

// The process's one OS layer, made once per run mode. Logs the system
// information.
std::unique_ptr<OsAbstraction> createOsAbstraction();
