#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Traffic counters of the running connection. The tunnel drivers produce it;
// it lives here because every transport carries it.
class ByteCount {
public:
    ByteCount() = default;
    ByteCount(quint64 bytesReceived, quint64 bytesSent)
        : m_bytesReceived(bytesReceived), m_bytesSent(bytesSent)
    {
    }

    quint64 bytesReceived() const { return m_bytesReceived; }
    quint64 bytesSent() const { return m_bytesSent; }

    // "1023 B", "1.500 KiB", "16.000 EiB": bytes up to 1023, above that
    // three decimals of the largest binary unit the count reaches.
    QString receivedAsText() const { return asText(m_bytesReceived); }
    QString sentAsText() const { return asText(m_bytesSent); }

    // Both counts as decimal strings.
    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a
    // value that is not an unsigned decimal string.
    static ByteCount fromJson(const QJsonObject &object);

    bool operator==(const ByteCount &other) const
    {
        return m_bytesReceived == other.m_bytesReceived && m_bytesSent == other.m_bytesSent;
    }

private:
    static QString asText(quint64 count);

    quint64 m_bytesReceived = 0;
    quint64 m_bytesSent = 0;
};
