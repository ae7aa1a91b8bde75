#pragma once

#include <QJsonObject>
#include <QString>

// A pop-up from the announcement service: title, text and a PNG image as
// Base64. The web client produces it; it lives here because the advertisement
// message carries it.
class Announcement {
public:
    Announcement() = default;
    // Drops a leading "data:image/png;base64," of the image (case-sensitive),
    // whether the value comes from the service or from a message.
    Announcement(qint64 id, const QString &title, const QString &imageBase64, const QString &text,
        qint64 timeout);

    qint64 id() const { return m_id; }
    QString title() const { return m_title; }
    QString imageBase64() const { return m_imageBase64; }
    QString text() const { return m_text; }
    qint64 timeout() const { return m_timeout; }

    // Id and timeout as decimal strings.
    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a number that
    // is not a decimal string.
    static Announcement fromJson(const QJsonObject &object);

private:
    qint64 m_id = 0;
    QString m_title;
    QString m_imageBase64;
    QString m_text;
    qint64 m_timeout = 0;
};
