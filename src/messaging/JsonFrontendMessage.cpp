#include "messaging/JsonFrontendMessage.h"

JsonFrontendMessage JsonFrontendMessage::fromJsonDocument(const QJsonDocument &document)
{
    const JsonEnvelope envelope = fromDocument(document);
    return JsonFrontendMessage(envelope.type(), envelope.data());
}
