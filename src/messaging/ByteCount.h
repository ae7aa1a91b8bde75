#pragma once

#include "messaging/formatByteCount.h"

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

    // In the form of formatByteCount.
    QString receivedAsText() const { return formatByteCount(m_bytesReceived); }
    QString sentAsText() const { return formatByteCount(m_bytesSent); }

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
    quint64 m_bytesReceived = 0;
    quint64 m_bytesSent = 0;
};
