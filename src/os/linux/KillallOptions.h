#pragma once

#include "os/linux/ToolLocator.h"

#include <QString>

// Where the killall tool is and how long its version probe may take. The
// defaults are the system's; tests point them elsewhere.
struct KillallOptions {
    QString path = ToolLocator::find(QStringLiteral("killall"));
    int probeTimeoutSeconds = 30;
};
