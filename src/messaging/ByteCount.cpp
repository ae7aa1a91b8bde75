#include "messaging/ByteCount.h"

#include "messaging/MessageJson.h"

#include <cmath>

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
    return ByteCount(MessageJson::unsignedFromJson(object.value(bytesReceivedKey)),
        MessageJson::unsignedFromJson(object.value(bytesSentKey)));
}

QString ByteCount::asText(quint64 count)
{
    if (count < 1024)
        return QString::number(count) + QStringLiteral(" B");
    const double value = double(count);
    int power = int(std::log(value) / std::log(1024.0));
    // The logarithm may land just below a whole power of 1024.
    if (std::pow(1024.0, power + 1) <= value)
        ++power;
    return QString::asprintf("%.3f %ciB", value / std::pow(1024.0, power), "KMGTPE"[power - 1]);
}
