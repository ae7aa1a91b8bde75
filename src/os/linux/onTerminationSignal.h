#pragma once

#include <QString>

// Every signal that would end the process and that another process sends to
// end it (endsThroughCleanUp) kills the tunnel program (runningVpnProcess)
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
// a handler that tells a sent signal from a fault for those
// restartsIntoCleanUpWhenSent names, and a handler that does nothing for
// those endsOnlyAWrite names, after preparing everything it needs (the
// executable's path and name, its log lines, the log's time zone), and
// unblocks them in the calling thread. Installing again prepares anew; a
// handler that comes meanwhile waits for it. The handlers stay for the rest
// of the process.
//
// A fault's handler hands the fault to the handler that was in place before
// (the sanitizers' report) or, where there was none, to the signal's default
// action, the core dump: the faulting instruction runs again without a
// handler, and SIGTRAP and SIGSYS, after which it would not, are raised again.
void installTerminationSignalHandler();

// Unblocks, in the calling thread, every signal that ends the client through
// the clean-up. The signal mask is inherited through exec and by every thread
// made afterwards: a program that starts the client with SIGHUP blocked would
// leave a closed terminal's hang-up pending in all of them for ever. Called
// first at the process entry, before any thread exists.
void unblockTerminationSignals();

// Installs, at once, the handler that lets a write the file-size limit or a
// gone reader stops fail with its error (endsOnlyAWrite) rather than end the
// process: the log is written before installTerminationSignalHandler runs,
// and a hard file-size limit that root may not raise (without
// CAP_SYS_RESOURCE) would otherwise end the client on its first lines.
// Called first at the process entry.
void keepWriteSignalsFromEnding();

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

// Whether the signal ends the client through the clean-up, however it came:
// those sent to end a process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT),
// and those whose default ends it but which nothing here uses, so that
// another process sends them for that end (SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals);
// SIGXCPU too, as the CPU limit's SIGKILL follows it. Safe in signal context.
bool restartsIntoCleanUp(int signalNumber);

// The signals of the program's own faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS): they end the client through the clean-up when a process
// sent them, as any user may send them to her client; a real fault keeps its
// default, the core dump, and the sanitizers' report.
bool restartsIntoCleanUpWhenSent(int signalNumber);

// Whether the signal with this si_code ends the client through the clean-up.
// A process's kill, sigqueue, tgkill or raise, a timer's, a message queue's
// and the other senders' codes are 0 or less (SI_USER, SI_QUEUE, SI_TKILL,
// ...), and no process can send another one a code above 0; the kernel's own
// report of a fault has one above 0 (SEGV_MAPERR, ILL_ILLOPC, TRAP_BRKPT,
// SI_KERNEL for a protection fault or an int3, ...). Safe in signal context.
bool endsThroughCleanUp(int signalNumber, int signalCode);

// Whether the signal only tells that one write failed (SIGPIPE: its reader
// is gone; SIGXFSZ: the file-size limit): ignored, so that the write fails
// with its error instead of ending the client or its clean-up.
bool endsOnlyAWrite(int signalNumber);
