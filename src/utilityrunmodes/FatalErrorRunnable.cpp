#include "utilityrunmodes/FatalErrorRunnable.h"

#include "logging/ConsoleOutput.h"

#include <QDebug>

FatalErrorRunnable::FatalErrorRunnable(const QString &message, int exitCode)
    : m_message(message), m_exitCode(exitCode)
{
}

int FatalErrorRunnable::run()
{
    qWarning() << m_message;
    // The log may be off; the person who typed the command must still see why.
    printToStandardError(m_message);
    return m_exitCode;
}
