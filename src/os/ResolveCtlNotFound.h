#pragma once

#include <QString>
#include <exception>

// Thrown when the systemd-resolved DNS manager is asked for and resolvectl is
// in none of its places. The OS layer turns it into an error report.
class ResolveCtlNotFound : public std::exception {
public:
    ResolveCtlNotFound();
    QString message() const { return m_message; }

private:
    QString m_message;
};
