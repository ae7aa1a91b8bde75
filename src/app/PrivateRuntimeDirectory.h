#pragma once

#include <QString>

// A directory that only the user the process runs as can write, for local
// sockets whose names others must not be able to take first: the session's
// $XDG_RUNTIME_DIR when it is such a directory, else "<application>-<uid>" in
// the temporary directory, made 0700 and never followed through a link. Empty
// (after a warning) when neither can be had safely.
class PrivateRuntimeDirectory {
public:
    static QString path();
};
