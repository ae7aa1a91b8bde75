#pragma once

#include <QString>

class LogHandlerOption;

// What the clean-up needs of the client's run, in root's state, so that
// nothing of the user's decides what it reads or where it writes: where the
// run logged and the private directory its single-instance socket is in.
// Written by the client once it holds the machine lock; the last run's stays
// until the next, on disk, so that the first clean-up after a power loss
// logs where that run did (its directory in /tmp is gone by then, and is not
// used).
class SavedCleanUpChoices {
public:
    // File when the run wrote its log to a file (its folder is then
    // logDirectory), standard error when it logged there, else none. What
    // the clean-up says to the person (ConsoleOutput) goes to standard error
    // either way.
    static const LogHandlerOption *logHandlerOption();
    // The folder of the run's log file, empty when it wrote none. The
    // clean-up opens her log there with her own ids (FileMessageHandler).
    static QString logDirectory();
    // The recorded directory, empty when none; the caller checks that it is
    // still the user's (PrivateRuntimeDirectory::existingRecorded).
    static QString privateDirectory();
    // False, with why in problem when one is given, when it is not on record.
    // With the File option, the folder recorded is that of the log file this
    // process writes now (FileMessageHandler::currentFileName), none when it
    // writes none.
    static bool write(const LogHandlerOption *logHandlerOption, const QString &privateDirectory,
        QString *problem = nullptr);
};
