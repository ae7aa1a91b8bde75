#pragma once

#include "os/LatencyCheck.h"

#include <QSharedPointer>

// The latency check of this platform.
QSharedPointer<LatencyCheck> createLatencyCheck();
