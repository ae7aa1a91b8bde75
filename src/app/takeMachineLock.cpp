/*
 * Takes the machine-wide lock and returns normally only when it is held; the other two outcomes
 * leave by different exceptions.
 */
#include "app/takeMachineLock.h"

#include "app/ConsoleOutput.h"
#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"
#include "os/linux/MachineLock.h"

void takeMachineLock()
{
    switch (MachineLock::acquire()) {
    case MachineLock::Outcome::Held:
        return;
    case MachineLock::Outcome::HeldElsewhere: {
        const QString message = QStringLiteral(
            "Another user's client is running on this machine; nothing was changed");
        // Printed here because a QuitApplicationException ends the process without a window, so
        // the terminal would otherwise stay silent.
        printToStandardError(QStringLiteral("kelvoran: ") + message);
        throw QuitApplicationException(message, anotherUsersClientExitCode);
    }
    case MachineLock::Outcome::Unavailable:
        throw RunnableException(
            QStringLiteral("Error: cannot tell whether another user's client is running. Please "
                           "check the log for more details"),
            1);
    }
}
