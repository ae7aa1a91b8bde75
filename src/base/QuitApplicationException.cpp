#include "base/QuitApplicationException.h"

QuitApplicationException::QuitApplicationException(const QString &message, int exitCode)
    : m_message(message), m_utf8(message.toUtf8()), m_exitCode(exitCode)
{
}

const char *QuitApplicationException::what() const noexcept
{
    return m_utf8.constData();
}

QString QuitApplicationException::message() const
{
    return m_message;
}

int QuitApplicationException::exitCode() const
{
    return m_exitCode;
}
