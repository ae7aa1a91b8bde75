#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The base of the application's exceptions; it carries a message only.
class AbstractException : public std::exception {
public:
    explicit AbstractException(const QString &message);

    const char *what() const noexcept override;
    QString message() const;

private:
    QString m_message;
    QByteArray m_utf8; // what() hands out its data
};
