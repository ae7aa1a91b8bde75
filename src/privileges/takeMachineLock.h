#pragma once

#include "os/linux/MachineLock.h"

#include <QString>

// Exit code of a start refused because another user's client is running.
constexpr int anotherUsersClientExitCode = 2;

// MachineLock::acquire; when the lock cannot be looked at, why (what the
// lock logged) in problem, for the person who asked.
MachineLock::Outcome acquireMachineLock(QString *problem);

// Takes the machine-wide lock of the running backend, for the rest of the
// process, before anything is removed as left over. While another user's
// client holds it, says so on standard error and throws
// QuitApplicationException with anotherUsersClientExitCode; when the lock
// cannot be looked at, throws RunnableException with why. Nothing is changed
// then.
void takeMachineLock();
