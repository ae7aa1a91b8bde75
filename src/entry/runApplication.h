#pragma once

#include "base/AbstractRunnable.h"

#include <QStringList>
#include <functional>
#include <memory>

// Chooses the run mode once Qt and the log are ready.
using RunModeChooser = std::function<std::unique_ptr<AbstractRunnable>(int argc, char *argv[])>;
// What the run mode the arguments choose asks of the process, told before Qt
// starts: a window, and so a display; the console alone; or only what is
// printed (the help, the version, the error of arguments that do not parse, a
// value the run mode refuses, its list of words), for which nothing of the
// user's is read or written; or the
// clean-up, on the console, which reads nothing of the user's either: its log
// goes where root's record of the last run says (SavedCleanUpChoices), her
// log file among them, opened with her ids, not where her settings do.
enum class RunModeKind { Window, Console, PrintOnly, CleanUp };
using RunModeKindChooser = std::function<RunModeKind(const QStringList &arguments)>;

// The whole life of the process: drops root to the invoking user, prepares Qt
// and the log, runs the chosen run mode and returns its result as the exit
// code. A QuitApplicationException ends it with its own code and no window;
// any other exception is shown in a critical box and ends it with 1.
// The run modes that show no window get a core application and need no
// display; a window run mode whose window system cannot be reached ends
// with one line and 1, before Qt would abort. A run that only prints
// leaves no settings file, log or directory in the home.
// Qt's application objects get the program's name alone: none of Qt's own
// options is read, and the client's parser refuses them as unknown.
// A resource limit below what the client needs to run, which root cannot
// raise, ends every run mode at once with one line each and 1: only a run
// that only prints still runs.
int runApplication(
    int argc, char *argv[], const RunModeChooser &chooseRunMode,
    const RunModeKindChooser &chooseKind = [](const QStringList &) { return RunModeKind::Window; });
