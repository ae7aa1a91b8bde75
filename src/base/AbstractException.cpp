/*
 * Keeps the UTF-8 bytes as a member, so the pointer from what() stays valid while the exception
 * lives.
 */
#include "base/AbstractException.h"

AbstractException::AbstractException(const QString &message)
    : m_message(message), m_utf8(message.toUtf8())
{
}

const char *AbstractException::what() const noexcept
{
    return m_utf8.constData();
}

QString AbstractException::message() const
{
    return m_message;
}
