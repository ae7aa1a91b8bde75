/*
 * Reuses VpnBackendMessage's JSON writing and reading for a payload that needs only the id.
 */
#include "messaging/BackendDismissMessageId.h"

#include "messaging/VpnBackendMessage.h"

QJsonObject writeBackendDismissMessageId(quint64 id)
{
    QJsonObject object;
    VpnBackendMessage(id).writeJson(object);
    return object;
}

quint64 readBackendDismissMessageId(const QJsonObject &object)
{
    return VpnBackendMessage::readJson(object).id();
}
