/*
 * Carries the user's credentials to the backend as JSON and back. The constructor without an id is
 * for a new reply; fromJson() uses the other one, so a decoded reply keeps the id it was sent
 * with.
 */
#include "messaging/PasswordReplyMessage.h"

#include "messaging/MessageJson.h"

namespace {

const QString usernameKey = QStringLiteral("username");
const QString passwordKey = QStringLiteral("password");
const QString savePasswordKey = QStringLiteral("save-password");

} // namespace

PasswordReplyMessage::PasswordReplyMessage(
    const QString &username, const QString &password, bool savePassword)
    : m_username(username), m_password(password), m_savePassword(savePassword)
{
}

PasswordReplyMessage::PasswordReplyMessage(
    quint64 id, const QString &username, const QString &password, bool savePassword)
    : VpnBackendMessage(id),
      m_username(username),
      m_password(password),
      m_savePassword(savePassword)
{
}

QJsonObject PasswordReplyMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(usernameKey, m_username);
    object.insert(passwordKey, m_password);
    object.insert(savePasswordKey, m_savePassword);
    return object;
}

PasswordReplyMessage PasswordReplyMessage::fromJson(const QJsonObject &object)
{
    MessageJson::requireKeys(
        object, { QStringLiteral("id"), usernameKey, passwordKey, savePasswordKey });
    // Only the presence of the keys has been tested. A user name or password that is not a string
    // becomes empty, and a save flag that is not a boolean becomes false.
    return PasswordReplyMessage(readJson(object).id(), object.value(usernameKey).toString(),
        object.value(passwordKey).toString(), object.value(savePasswordKey).toBool(false));
}
