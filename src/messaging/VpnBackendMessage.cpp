#include "messaging/VpnBackendMessage.h"

#include "messaging/MessageJson.h"

namespace {

const QString idKey = QStringLiteral("id");

// The backend and the GUI run on the one thread of the process.
quint64 nextBackendMessageId = 0;

} // namespace

VpnBackendMessage::VpnBackendMessage() : m_id(nextBackendMessageId++) { }

VpnBackendMessage::VpnBackendMessage(quint64 id) : m_id(id) { }

void VpnBackendMessage::writeJson(QJsonObject &object) const
{
    object.insert(idKey, MessageJson::unsignedToJson(m_id));
}

VpnBackendMessage VpnBackendMessage::readJson(const QJsonObject &object)
{
    MessageJson::requireKeys(object, { idKey });
    return VpnBackendMessage(MessageJson::unsignedFromJson(object.value(idKey)));
}
