#pragma once

#include <QString>
#include <exception>

// Thrown by the firewall guards when iptables or ip6tables is in none of its
// places, before any command has run.
class IpTablesNotFound : public std::exception {
public:
    IpTablesNotFound();
    QString message() const { return m_message; }

private:
    QString m_message;
};
