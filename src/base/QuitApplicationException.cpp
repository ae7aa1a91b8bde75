/*
 * Adds an exit code to the base exception's message; both are set at construction.
 */
#include "base/QuitApplicationException.h"

QuitApplicationException::QuitApplicationException(const QString &message, int exitCode)
    : AbstractException(message), m_exitCode(exitCode)
{
}

int QuitApplicationException::exitCode() const
{
    return m_exitCode;
}
