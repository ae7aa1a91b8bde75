#include "messaging/JsonBackendMessage.h"

JsonBackendMessage JsonBackendMessage::fromJsonDocument(const QJsonDocument &document)
{
    const JsonEnvelope envelope = fromDocument(document);
    return JsonBackendMessage(envelope.type(), envelope.data());
}
