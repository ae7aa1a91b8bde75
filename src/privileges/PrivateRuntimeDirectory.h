#pragma once

#include <QString>

// A directory that only the user the process runs as can write, for local
// sockets whose names others must not be able to take first: the user's
// runtime directory "/run/user/<uid>" when it is such a directory, else one
// made with a random name ("<application>-XXXXXX" in "/tmp"), which no other
// user can guess and make first. Its name is kept in a record beside the
// user's settings file, so every process of the user finds the same one
// again; a recorded directory that is gone (as after a restart) is replaced
// by a new one, and so is one that is a link or another user's. Empty when
// there is neither.
class PrivateRuntimeDirectory {
public:
    static QString path();
    // The directory when the user has one already, else empty; makes none
    // and records nothing: for looking for what a run left in it.
    static QString existing();
    // The same with the name of the made directory given, as root keeps it
    // for the clean-up, which reads no record of the user's: only one still
    // this user's (a made one, hers, closed to others) is given back.
    static QString existingRecorded(const QString &recorded);
    // The path, or a RunnableException that names why there is none.
    static QString require();
    // Removes the directory made in "/tmp", when the recorded name (as root
    // keeps it for the clean-up) is one that is still this user's own real
    // directory (no link) and it is empty: what the clean-up does once the
    // run that used it has ended. The user's runtime directory, and anything
    // put in the directory since, stay.
    static void removeMadeDirectory(const QString &recorded);

    // Moves the two roots ("/run/user" and "/tmp"), so tests keep their
    // sockets apart from the machine's.
    static void setRoots(const QString &userRuntimeRoot, const QString &temporaryRoot);
    // The record that names the made directory.
    static QString recordPath();
};
