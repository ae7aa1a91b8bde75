#pragma once

#include <QString>

class LogHandlerOption;

// What the clean-up needs of the client's run, in root's state, so that it
// reads nothing of the user's: where the run logged and the private
// directory its single-instance socket is in. Written by the client once it
// holds the machine lock; the last run's stays until the next, on disk, so
// that the first clean-up after a power loss logs where that run did (its
// directory in /tmp is gone by then, and is not used).
class SavedCleanUpChoices {
public:
    // Standard error when the run logged there; else, and when nothing is
    // recorded, none: the clean-up opens no file of the user's, her log among
    // them. What the clean-up says to the person (ConsoleOutput) goes to
    // standard error either way.
    static const LogHandlerOption *logHandlerOption();
    // The recorded directory, empty when none; the caller checks that it is
    // still the user's (PrivateRuntimeDirectory::existingRecorded).
    static QString privateDirectory();
    // False, with why in problem when one is given, when it is not on record.
    static bool write(const LogHandlerOption *logHandlerOption, const QString &privateDirectory,
        QString *problem = nullptr);
};
