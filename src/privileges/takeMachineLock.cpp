/*
 * Turns the outcome of MachineLock::acquire into a normal return or an exception. takeMachineLock
 * gets the outcome through acquireMachineLock, which also collects the warnings logged during the
 * attempt, and these become the reason in the error when the state of the lock is unknown.
 */
#include "privileges/takeMachineLock.h"

#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"
#include "logging/ConsoleOutput.h"
#include "logging/FileMessageHandler.h"
#include "logging/WarningRecorder.h"

MachineLock::Outcome acquireMachineLock(QString *problem)
{
    // Has to exist before acquire runs: its warnings are the only source for the reason.
    const WarningRecorder recorder;
    const MachineLock::Outcome outcome = MachineLock::acquire();
    // With the other outcomes problem keeps the caller's value.
    if (outcome == MachineLock::Outcome::Unavailable)
        *problem = recorder.warnings().isEmpty() ? QStringLiteral("the lock could not be looked at")
                                                 : recorder.warnings().join(QStringLiteral("; "));
    return outcome;
}

void takeMachineLock()
{
    QString problem;
    const MachineLock::Outcome outcome = acquireMachineLock(&problem);
    switch (outcome) {
    case MachineLock::Outcome::Held:
        return;
    case MachineLock::Outcome::HeldElsewhere: {
        const QString message = QStringLiteral(
            "Another user's client is running on this machine; nothing was changed");
        printToStandardError(QStringLiteral("kelvoran: ") + message);
        throw QuitApplicationException(message, anotherUsersClientExitCode);
    }
    case MachineLock::Outcome::Unavailable: {
        QString message
            = QStringLiteral("Error: cannot tell whether another user's client is running: ")
            + problem + QLatin1Char('.');
        // Points to the log only when a log file is named.
        if (!FileMessageHandler::currentFileName().isEmpty())
            message += QStringLiteral(" Please check the log for more details");
        throw RunnableException(message, 1);
    }
    }
}
