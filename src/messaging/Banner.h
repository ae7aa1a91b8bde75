#pragma once

#include <QJsonObject>
#include <QString>

// A short text from the announcement service, shown for a while. The web
// client produces it; it lives here because the advertisement message carries it.
class Banner {
public:
    Banner() = default;
    Banner(qint64 id, const QString &text, qint64 timeout)
        : m_id(id), m_text(text), m_timeout(timeout)
    {
    }

    qint64 id() const { return m_id; }
    QString text() const { return m_text; }
    qint64 timeout() const { return m_timeout; }

    // The numbers as decimal strings.
    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a
    // number that is not a decimal string.
    static Banner fromJson(const QJsonObject &object);

private:
    qint64 m_id = 0;
    QString m_text;
    qint64 m_timeout = 0;
};
