#pragma once

#include <QString>
#include <exception>
#include <string>

// An invalid WireGuard configuration, or a failure of the WireGuard tooling.
class WireGuardException : public std::exception {
public:
    explicit WireGuardException(const QString &message)
        : message(message), m_what(message.toStdString())
    {
    }

    const char *what() const noexcept override { return m_what.c_str(); }

    QString message;

private:
    std::string m_what;
};
