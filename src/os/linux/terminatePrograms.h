#pragma once

#include "os/linux/KillallOptions.h"

#include <QString>
#include <QStringList>

// Ending programs by name with killall, run as the invoking user so that it
// ends only what the user may signal. The tool comes from the fixed system
// directories, never from the search path.

// True when killall answers its version probe with exit code 0 in time.
bool isKillallAvailable(const KillallOptions &options = KillallOptions());

// False for a name killall could read as an option or a path: empty, or with a "/".
bool isTerminableProgramName(const QString &programName);

// Starts killall for the program name and returns without waiting. A name
// that is not terminable is refused with a log line.
void terminateProgram(const QString &programName, const KillallOptions &options = KillallOptions());
// The same for each name of the list, first to last.
void terminatePrograms(
    const QStringList &programNames, const KillallOptions &options = KillallOptions());
