#pragma once

#include <QString>

// SIGINT, SIGTERM, SIGABRT and SIGQUIT kill the tunnel program
// (runningVpnProcess) and replace the process with its own executable in the
// clean-up run mode ("--cleanup"), with root as real and effective user id and
// no descriptor of the old image, so that nothing of a half-finished
// connection stays behind.
//
// Installs onTerminationSignal for the four signals, in that order, after
// preparing everything it needs (the executable's path and name, its log
// lines, the log's time zone) while they are blocked. Installing again
// prepares anew. The handler stays for the rest of the process.
void installTerminationSignalHandler();

// The executable the handler replaces the process with; empty, the default,
// is the running one. A test program that builds the backend points it at
// the built kelvoran, so that a signal never runs the test program again with
// "--cleanup". Takes effect at the next installTerminationSignalHandler.
void setTerminationRestartTarget(const QString &executable);

// Runs in signal context: only async-signal-safe calls on prepared data. When
// the executable is gone the process kills itself; when it cannot be executed
// the process ends with status 1, its tunnel killed: running on would leave
// the machine in the state the clean-up exists to undo.
void onTerminationSignal(int signalNumber);
