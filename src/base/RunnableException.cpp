/*
 * Carries an exit code beside the message that AbstractException is given.
 */
#include "base/RunnableException.h"

RunnableException::RunnableException(const QString &message, int exitCode)
    : AbstractException(message), m_exitCode(exitCode)
{
}

int RunnableException::exitCode() const
{
    return m_exitCode;
}
