#pragma once

#include "base/AbstractRunnable.h"

#include <QStringList>
#include <functional>
#include <memory>

// Chooses the run mode once Qt and the log are ready.
using RunModeChooser = std::function<std::unique_ptr<AbstractRunnable>(int argc, char *argv[])>;
// What the arguments ask for, told before Qt starts.
struct RunModeNeeds {
    // A run mode runs: false where Qt's parser only prints (the help, the
    // version, an error in the arguments) and ends the process.
    bool runMode = true;
    // The run mode shows a window.
    bool window = true;
};
using NeedsChooser = std::function<RunModeNeeds(const QStringList &arguments)>;

// The whole life of the process: drops root to the invoking user, prepares Qt
// and the log, runs the chosen run mode and returns its result as the exit
// code. A QuitApplicationException ends it with its own code and no window;
// any other exception is shown in a critical box and ends it with 1.
// The run modes that show no window get a core application and need no
// display; a window run mode without a display ends with one line and 1.
// Qt's application objects get the program's name alone: none of Qt's own
// options is read, and the client's parser refuses them as unknown.
// A resource limit below what the client needs to run, which root cannot
// raise, ends every run mode at once with one line each and 1: only what
// Qt's parser prints still runs.
int runApplication(
    int argc, char *argv[], const RunModeChooser &chooseRunMode,
    const NeedsChooser &needsOf = [](const QStringList &) { return RunModeNeeds(); });
