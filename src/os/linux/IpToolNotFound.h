#pragma once

#include <QString>
#include <exception>

// Thrown when the ip tool is in none of its places.
class IpToolNotFound : public std::exception {
public:
    IpToolNotFound();
    QString message() const { return m_message; }

private:
    QString m_message;
};
