#include "messaging/FrontendMessageFactory.h"

#include "messaging/BackendMessageFactory.h"

ByteCount FrontendMessageFactory::byteCountFromJson(const QJsonObject &object)
{
    return ByteCount::fromJson(object);
}

QJsonObject FrontendMessageFactory::byteCountToJson(const ByteCount &byteCount)
{
    return byteCount.toJson();
}

QSharedPointer<ConnectionParameters> FrontendMessageFactory::connectionParametersFromJson(
    const QJsonObject &object)
{
    BackendMessageFactory backendFactory;
    return backendFactory.connectionParametersFromJson(object);
}
