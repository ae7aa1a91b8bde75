/*
 * Carries an error's two texts and its id to and from JSON. The id is written and read by the base
 * class, and the two keys here serve both directions, so a decoded message equals the encoded one.
 */
#include "messaging/VpnBackendErrorMessage.h"

#include "messaging/MessageJson.h"

namespace {

const QString messageKey = QStringLiteral("message");
const QString informativeTextKey = QStringLiteral("informative-text");

} // namespace

VpnBackendErrorMessage::VpnBackendErrorMessage(
    const QString &message, const QString &informativeText)
    : m_message(message), m_informativeText(informativeText)
{
}

VpnBackendErrorMessage::VpnBackendErrorMessage(
    quint64 id, const QString &message, const QString &informativeText)
    : VpnBackendMessage(id), m_message(message), m_informativeText(informativeText)
{
}

QJsonObject VpnBackendErrorMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(messageKey, m_message);
    object.insert(informativeTextKey, m_informativeText);
    return object;
}

VpnBackendErrorMessage VpnBackendErrorMessage::fromJson(const QJsonObject &object)
{
    // Checked first because value() gives an undefined value for an absent key, which toString()
    // would turn into an empty text.
    MessageJson::requireKeys(object, { QStringLiteral("id"), messageKey, informativeTextKey });
    return VpnBackendErrorMessage(readJson(object).id(), object.value(messageKey).toString(),
        object.value(informativeTextKey).toString());
}
