/*
 * Converts the two traffic counters to and from JSON. They travel as text because a double cannot
 * hold every 64-bit count.
 */
#include "messaging/ByteCount.h"

#include "messaging/MessageJson.h"
#include "messaging/formatByteCount.h"

namespace {

const QString bytesReceivedKey = QStringLiteral("bytes-received");
const QString bytesSentKey = QStringLiteral("bytes-sent");

} // namespace

QJsonObject ByteCount::toJson() const
{
    return QJsonObject { { bytesReceivedKey, MessageJson::unsignedToJson(m_bytesReceived) },
        { bytesSentKey, MessageJson::unsignedToJson(m_bytesSent) } };
}

ByteCount ByteCount::fromJson(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { bytesReceivedKey, bytesSentKey });
    // The order matters: received comes first, and swapped arguments would compile unnoticed.
    return ByteCount(MessageJson::unsignedFromJson(object.value(bytesReceivedKey)),
        MessageJson::unsignedFromJson(object.value(bytesSentKey)));
}
