#pragma once

#include <QString>
#include <exception>

// A reply of the account service, or one entry of it, that cannot be used.
class KelvoranApiException : public std::exception {
public:
    explicit KelvoranApiException(const QString &message) : m_message(message) { }
    QString message() const { return m_message; }

private:
    QString m_message;
};
