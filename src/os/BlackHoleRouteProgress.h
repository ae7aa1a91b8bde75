#pragma once

#include <QString>
#include <functional>

// How far one step of adding or removing black-hole routes has come. Failed:
// the routes are not in place after adding (still there after removing); the
// OS layer has reported why.
enum class BlackHoleRouteStepState { Ongoing, Success, Failed };

// Receives the steps of one installation, by step id ("ENABLE_SEAMLESS_RECONNECT",
// ...), so the start-up screen can show them. The backend binds the connection
// attempt into it; the installation keeps it, and so its share of the attempt,
// until the routes are removed. An empty function reports nothing.
using BlackHoleRouteProgress
    = std::function<void(const QString &stepId, BlackHoleRouteStepState state)>;
