#include "base/RunnableException.h"

RunnableException::RunnableException(const QString &message, int exitCode)
    : m_message(message), m_utf8(message.toUtf8()), m_exitCode(exitCode)
{
}

const char *RunnableException::what() const noexcept
{
    return m_utf8.constData();
}

QString RunnableException::message() const
{
    return m_message;
}

int RunnableException::exitCode() const
{
    return m_exitCode;
}
