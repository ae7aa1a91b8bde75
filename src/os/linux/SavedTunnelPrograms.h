#pragma once

#include <QString>
#include <QtGlobal>

// The tunnel programs the client started, in root's state, so that the
// clean-up after a crash ends them: a daemon started fully as root outlives a
// client killed outright, and nothing else would end it. Each is kept as its
// process id, the kernel's start time of that process and the client's real
// user id. The clean-up signals a process only while all of it still holds
// and the process is root's or that user's: a reused id, a damaged line or
// another user's process is left alone.
class SavedTunnelPrograms {
public:
    // Adds the started child; entries of programs that have ended go. False,
    // with why, when it is not on record: the caller ends the program then,
    // as nothing would end it after a crash.
    static bool add(qint64 pid, QString *problem);
    // Ends every recorded program that is still the one recorded: SIGTERM,
    // SIGKILL once graceMs have passed; then forgets them all. False when
    // one of them could not be ended.
    static bool endAll(int graceMs);
};
