#pragma once

#include <QString>

// A directory that only the user the process runs as can write, for local
// sockets whose names others must not be able to take first. It follows from
// the user id alone, never from the environment (which sudo keeps or drops by
// its configuration), so every start of one user finds the same sockets: the
// user's runtime directory "/run/user/<uid>" when it is such a directory, else
// "<application>-<uid>" in "/tmp", made 0700 and never followed through a
// link. Empty (after a warning) when neither can be had safely.
class PrivateRuntimeDirectory {
public:
    static QString path();
    // The path, or a RunnableException naming the directory in the way and
    // its owner: another user who made the temporary name first must not
    // cost the single-instance check or the WebSocket's token silently.
    static QString require();

    // Moves the two roots ("/run/user" and "/tmp"), so tests keep their
    // sockets apart from the machine's.
    static void setRoots(const QString &userRuntimeRoot, const QString &temporaryRoot);
};
