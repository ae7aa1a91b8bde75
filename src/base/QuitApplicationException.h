#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Ends a run mode in an orderly way: main logs the reason and returns the exit
// code without showing a dialog (a second instance ends this way with 0).
class QuitApplicationException : public std::exception {
public:
    QuitApplicationException(const QString &message, int exitCode);

    const char *what() const noexcept override;
    QString message() const;
    int exitCode() const;

private:
    QString m_message;
    QByteArray m_utf8; // what() hands out its data
    int m_exitCode;
};
