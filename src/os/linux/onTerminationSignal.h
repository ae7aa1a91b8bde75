#pragma once

#include <QString>

// Every signal that would end the process and that another process sends to
// end it (restartsIntoCleanUp) kills the tunnel program (runningVpnProcess)
// and replaces the process with its own executable in the clean-up run mode
// ("--cleanup"), with root as real and effective user id and no descriptor
// of the old image, so that nothing of a half-finished connection stays
// behind: a user's kill, a closed terminal (SIGHUP), a stopped session
// (SIGTERM and at once SIGHUP). Qt's report of a lost display does the same
// through restartIntoCleanUp.
//
// The signal may come to any thread, and more may follow: the first handler
// restarts, every other one waits for the exec, and the clean-up run mode
// starts with those signals ignored and none pending, so that a second or
// third signal sent to end the client changes nothing. That clean-up ends
// within restartBoundSeconds of the first signal; SIGKILL and SIGALRM still
// stop it sooner.

// From the first signal to the end of the clean-up it starts. Each step of
// the clean-up has a bound of its own; this one ends a hang none of them
// foresaw.
constexpr unsigned restartBoundSeconds = 300;

// Installs onTerminationSignal for every signal restartsIntoCleanUp names,
// and a handler that does nothing for those endsOnlyAWrite names, after
// preparing everything it needs (the executable's path and name, its log
// lines, the log's time zone). Installing again prepares anew; a handler
// that comes meanwhile waits for it. The handlers stay for the rest of the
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

// The same restart for an end that comes without a signal, after logging
// the given line; from any thread, and safe where a signal handler is.
// Returns at once, doing nothing, while no handler is installed (a process
// without the engine) and in a child of the client.
void restartIntoCleanUp(const char *reason);

// Whether the signal ends the client through the clean-up: those sent to end
// a process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT), and those whose
// default ends it but which nothing here uses, so that another process sends
// them for that end (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
// SIGPWR, SIGSTKFLT, the real-time signals); SIGXCPU too, as the CPU
// limit's SIGKILL follows it. The signals of the program's own faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) keep their core dump
// and the sanitizers' report: one sent by another process is no different
// from SIGKILL, which nothing can catch. Safe in signal context.
bool restartsIntoCleanUp(int signalNumber);

// Whether the signal only tells that one write failed (SIGPIPE: its reader
// is gone; SIGXFSZ: the file-size limit): ignored, so that the write fails
// with its error instead of ending the client or its clean-up.
bool endsOnlyAWrite(int signalNumber);
