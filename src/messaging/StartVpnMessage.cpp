/*
 * Carries a request to start a connection, with preferences and credentials, as JSON and back.
 * Both constructors replace missing preferences by a null object, so the rest of the class can use
 * the pointer without a test. The key for skipping the routing program check is optional, the
 * others are required.
 */
#include "messaging/StartVpnMessage.h"

#include "messaging/BackendMessageFactory.h"
#include "messaging/MessageJson.h"
#include "model/NullConnectionPreferences.h"

namespace {

const QString parametersKey = QStringLiteral("parameters");
const QString usernameKey = QStringLiteral("username");
const QString passwordKey = QStringLiteral("password");
const QString savePasswordKey = QStringLiteral("save-password");
const QString skipRoutingProgramCheckKey = QStringLiteral("skip-routing-program-check");

// toJson() calls through the pointer unchecked and relies on this replacement.
QSharedPointer<ConnectionPreferences> orNull(
    const QSharedPointer<ConnectionPreferences> &preferences)
{
    return preferences ? preferences : makeNullConnectionPreferences();
}

} // namespace

StartVpnMessage::StartVpnMessage(const QSharedPointer<ConnectionPreferences> &preferences,
    const QString &username, const QString &password, bool savePassword,
    bool skipRoutingProgramCheck)
    : m_preferences(orNull(preferences)),
      m_username(username),
      m_password(password),
      m_savePassword(savePassword),
      m_skipRoutingProgramCheck(skipRoutingProgramCheck)
{
}

StartVpnMessage::StartVpnMessage(quint64 id,
    const QSharedPointer<ConnectionPreferences> &preferences, const QString &username,
    const QString &password, bool savePassword, bool skipRoutingProgramCheck)
    : VpnBackendMessage(id),
      m_preferences(orNull(preferences)),
      m_username(username),
      m_password(password),
      m_savePassword(savePassword),
      m_skipRoutingProgramCheck(skipRoutingProgramCheck)
{
}

QJsonObject StartVpnMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(parametersKey, m_preferences->toJson());
    object.insert(usernameKey, m_username);
    object.insert(passwordKey, m_password);
    object.insert(savePasswordKey, m_savePassword);
    // Only a retry carries it, so other requests keep their old form.
    if (m_skipRoutingProgramCheck)
        object.insert(skipRoutingProgramCheckKey, true);
    return object;
}

StartVpnMessage StartVpnMessage::fromJson(BackendMessageFactory &factory, const QJsonObject &object)
{
    // The skip key is left out of this list on purpose, because toJson() omits it when the flag is
    // false; requiring it would refuse each ordinary request.
    MessageJson::requireKeys(
        object, { QStringLiteral("id"), parametersKey, usernameKey, passwordKey, savePasswordKey });
    const quint64 id = readJson(object).id();
    // The factory decides which preferences object the JSON becomes; a value that is not an object
    // reaches it as an empty one.
    return StartVpnMessage(id,
        factory.connectionPreferencesFromJson(object.value(parametersKey).toObject()),
        object.value(usernameKey).toString(), object.value(passwordKey).toString(),
        object.value(savePasswordKey).toBool(false),
        object.value(skipRoutingProgramCheckKey).toBool(false));
}
