#include "messaging/JsonProtoMessageSender.h"

#include "messaging/JsonEnvelope.h"

void JsonProtoMessageSender::send(const JsonEnvelope &envelope)
{
    emit sendQByteArraySignal(envelope.toJsonDocument().toJson(QJsonDocument::Compact) + '\x03');
}
