#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of the configuration loaders' exceptions; it carries a message only.
class AbstractException : public std::exception {
public:
    explicit AbstractException(const QString &message);

    const char *what() const noexcept override;
    QString message() const;

private:
    QString m_message;
    QByteArray m_utf8; // what() hands out its data
};
