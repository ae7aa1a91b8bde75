#pragma once

#include <QString>
#include <exception>

// Thrown by the JSON readers of messages, connection preferences and DNS list
// entries when a required key is missing.
class JsonMessageException : public std::exception {
public:
    explicit JsonMessageException(const QString &message) : m_message(message) { }

    QString message() const { return m_message; }

private:
    QString m_message;
};
