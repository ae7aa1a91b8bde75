#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure of a run mode. main reports it like any unexpected exception, with a
// critical box and exit code 1. Deliberately not a QuitApplicationException.
class RunnableException : public std::exception {
public:
    RunnableException(const QString &message, int exitCode);

    const char *what() const noexcept override;
    QString message() const;
    int exitCode() const;

private:
    QString m_message;
    QByteArray m_utf8; // what() hands out its data
    int m_exitCode;
};
