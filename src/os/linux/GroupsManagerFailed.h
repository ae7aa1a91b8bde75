#pragma once

#include <QString>
#include <exception>

// Thrown by GroupsManager when a tool it needs is missing or usermod fails.
class GroupsManagerFailed : public std::exception {
public:
    explicit GroupsManagerFailed(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};
