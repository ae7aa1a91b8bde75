#pragma once

#include <QString>

// Starts the program without arguments, as the current user, with its
// standard streams on /dev/null, and answers whether it ended within the
// time by itself (any exit code) rather than by a signal. It is started the
// way posix_spawn starts a program, without a copy of the client; one that
// does not end in time is killed.
bool endsNormally(const QString &program, int timeoutMs);
