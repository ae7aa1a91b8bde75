/*
 * Supplies the id and the attempt's parameters that frontend messages share, with their JSON form.
 * Derived classes call writeJson and readJson for this part and add their own keys around it.
 */
#include "messaging/VpnFrontendMessage.h"

#include "messaging/FrontendMessageFactory.h"
#include "messaging/MessageJson.h"
#include "serverlist/NullConnectionParameters.h"

namespace {

const QString parametersKey = QStringLiteral("parameters");
const QString idKey = QStringLiteral("id");

// The backend and the GUI run on the one thread of the process.
quint64 nextFrontendMessageId = 0;

QSharedPointer<ConnectionParameters> orNull(const QSharedPointer<ConnectionParameters> &parameters)
{
    return parameters ? parameters : makeNullConnectionParameters();
}

} // namespace

// Has to stay below the two keys: objects in one source file are initialized in the order of their
// definition, and the list copies both strings.
const QStringList VpnFrontendMessage::baseKeys = { parametersKey, idKey };

// The counter is read before it is raised, so the first message of the process gets id 0 and the
// next one 1.
VpnFrontendMessage::VpnFrontendMessage(const QSharedPointer<ConnectionParameters> &parameters)
    : m_id(nextFrontendMessageId++), m_parameters(orNull(parameters))
{
}

VpnFrontendMessage::VpnFrontendMessage(
    quint64 id, const QSharedPointer<ConnectionParameters> &parameters)
    : m_id(id), m_parameters(orNull(parameters))
{
}

void VpnFrontendMessage::writeJson(QJsonObject &object) const
{
    // No null check is needed, because both constructors pass the pointer through orNull.
    object.insert(parametersKey, m_parameters->toJson());
    object.insert(idKey, MessageJson::unsignedToJson(m_id));
}

VpnFrontendMessage VpnFrontendMessage::readJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    MessageJson::requireKeys(object, baseKeys);
    const quint64 id = MessageJson::unsignedFromJson(object.value(idKey));
    return VpnFrontendMessage(
        id, factory.connectionParametersFromJson(object.value(parametersKey).toObject()));
}
