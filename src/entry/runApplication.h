#pragma once

#include "base/AbstractRunnable.h"

#include <QStringList>
#include <functional>
#include <memory>

// Chooses the run mode once Qt and the log are ready.
using RunModeChooser = std::function<std::unique_ptr<AbstractRunnable>(int argc, char *argv[])>;
// Tells from the arguments, before Qt starts, whether the run mode shows a
// window.
using WindowChooser = std::function<bool(const QStringList &arguments)>;
// Tells from the arguments, before anything of the user's is read, whether
// the run mode is the clean-up, which reads nothing of hers.
using CleanUpChooser = std::function<bool(const QStringList &arguments)>;

// The whole life of the process: drops root to the invoking user, prepares Qt
// and the log, runs the chosen run mode and returns its result as the exit
// code. A QuitApplicationException ends it with its own code and no window;
// any other exception is shown in a critical box and ends it with 1.
// The run modes that show no window get a core application and need no
// display; a window run mode without a display ends with one line and 1.
// Qt's application objects get the program's name alone: none of Qt's own
// options is read, and the client's parser refuses them as unknown.
// The clean-up opens no file of the user's: its log goes where root's record
// of the last run says (SavedCleanUpChoices), not where her settings do.
int runApplication(
    int argc, char *argv[], const RunModeChooser &chooseRunMode,
    const WindowChooser &choosesWindow = [](const QStringList &) { return true; },
    const CleanUpChooser &choosesCleanUp = [](const QStringList &) { return false; });
