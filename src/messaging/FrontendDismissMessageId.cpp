#include "messaging/FrontendDismissMessageId.h"

#include "messaging/MessageJson.h"

namespace {

const QString idKey = QStringLiteral("id");

} // namespace

QJsonObject writeFrontendDismissMessageId(quint64 id)
{
    return QJsonObject { { idKey, MessageJson::unsignedToJson(id) } };
}

quint64 readFrontendDismissMessageId(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { idKey });
    return MessageJson::unsignedFromJson(object.value(idKey));
}
