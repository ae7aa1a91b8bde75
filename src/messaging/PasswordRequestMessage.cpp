/*
 * Carries the backend's request for credentials to the frontends as JSON and back. Both directions
 * work on the same set of keys, with the shared part left to writeJson() and readJson() of the
 * base. The password key is written and required, but its value is never filled in or read.
 */
#include "messaging/PasswordRequestMessage.h"

#include "messaging/MessageJson.h"

namespace {

const QString authRetryKey = QStringLiteral("authretry");
const QString usernameKey = QStringLiteral("username");
const QString passwordKey = QStringLiteral("password");
const QString remembersPasswordKey = QStringLiteral("remembers-password");
const QString requestTypeKey = QStringLiteral("request-type");

} // namespace

PasswordRequestMessage::PasswordRequestMessage(
    const QSharedPointer<ConnectionParameters> &parameters, int authRetry, const QString &username,
    bool remembersPassword, int requestType)
    : VpnFrontendMessage(parameters),
      m_authRetry(authRetry),
      m_username(username),
      m_remembersPassword(remembersPassword),
      m_requestType(requestType)
{
}

PasswordRequestMessage::PasswordRequestMessage(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, int authRetry, const QString &username,
    bool remembersPassword, int requestType)
    : VpnFrontendMessage(id, parameters),
      m_authRetry(authRetry),
      m_username(username),
      m_remembersPassword(remembersPassword),
      m_requestType(requestType)
{
}

QJsonObject PasswordRequestMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(authRetryKey, m_authRetry);
    object.insert(usernameKey, m_username);
    // Must stay although it holds nothing: fromJson() requires the key and would refuse the
    // message without it.
    object.insert(passwordKey, QString());
    object.insert(remembersPasswordKey, m_remembersPassword);
    object.insert(requestTypeKey, m_requestType);
    return object;
}

PasswordRequestMessage PasswordRequestMessage::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    MessageJson::requireKeys(object,
        baseKeys
            + QStringList {
                authRetryKey, usernameKey, passwordKey, remembersPasswordKey, requestTypeKey });
    // Falls back to 0, meaning no refused attempt, when the value is not a whole number; 1.5 reads
    // as 0 too. The request type below does the same and then stands for the first-page login.
    const int authRetry = object.value(authRetryKey).toInt(0);
    const QString username = object.value(usernameKey).toString();
    const bool remembersPassword = object.value(remembersPasswordKey).toBool(false);
    const int requestType = object.value(requestTypeKey).toInt(0);
    // Decoded once and kept, so that the id and the parameters come from the same base message.
    const VpnFrontendMessage base = readJson(factory, object);
    return PasswordRequestMessage(
        base.id(), base.parameters(), authRetry, username, remembersPassword, requestType);
}
