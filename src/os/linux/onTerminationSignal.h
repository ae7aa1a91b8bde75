#pragma once

#include <QString>

// SIGINT, SIGTERM, SIGABRT and SIGQUIT kill the tunnel program
// (runningVpnProcess) and replace the process with its own executable in the
// clean-up run mode ("--cleanup"), with root as real and effective user id and
// no descriptor of the old image, so that nothing of a half-finished
// connection stays behind.
//
// The signal may come to any thread, and more may follow: the first handler
// restarts, every other one waits for the exec, and the clean-up run mode
// starts with the four signals ignored and none pending, so that a second or
// third signal sent to end the client changes nothing. That clean-up ends
// within restartBoundSeconds of the first signal; SIGKILL, SIGHUP and
// SIGALRM still stop it sooner.

// From the first signal to the end of the clean-up it starts. Each step of
// the clean-up has a bound of its own; this one ends a hang none of them
// foresaw.
constexpr unsigned restartBoundSeconds = 300;

// Installs onTerminationSignal for the four signals, in that order, after
// preparing everything it needs (the executable's path and name, its log
// lines, the log's time zone). Installing again prepares anew; a handler
// that comes meanwhile waits for it. The handler stays for the rest of the
// process.
void installTerminationSignalHandler();

// The executable the handler replaces the process with; empty, the default,
// is the running one. A test program that builds the backend points it at
// the built kelvoran, so that a signal never runs the test program again with
// "--cleanup". Takes effect at the next installTerminationSignalHandler.
void setTerminationRestartTarget(const QString &executable);

// Runs in signal context: only async-signal-safe calls on prepared data, and
// ids changed in its own thread alone. When the executable is gone the
// process kills itself; when it cannot be executed the process ends with
// status 1, its tunnel killed: running on would leave the machine in the
// state the clean-up exists to undo.
void onTerminationSignal(int signalNumber);
