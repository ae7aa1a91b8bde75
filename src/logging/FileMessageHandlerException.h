#pragma once

#include <QString>
#include <exception>

// The log directory cannot be found, made or entered.
class FileMessageHandlerException : public std::exception {
public:
    explicit FileMessageHandlerException(const QString &message) : m_message(message) { }
    QString message() const { return m_message; }

private:
    QString m_message;
};
