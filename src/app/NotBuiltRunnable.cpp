/*
 * Prints one line naming the requested run mode on standard error and returns the fixed exit code,
 * without starting anything.
 */
#include "app/NotBuiltRunnable.h"

#include "app/ConsoleOutput.h"

NotBuiltRunnable::NotBuiltRunnable(const QString &runMode, const QVariantMap &choices)
    : m_runMode(runMode), m_choices(choices)
{
}

int NotBuiltRunnable::run()
{
    printToStandardError(
        QStringLiteral("kelvoran: the %1 run mode is not built yet").arg(m_runMode));
    return exitCode;
}
