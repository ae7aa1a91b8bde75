#include "messaging/DisconnectedState.h"

#include "messaging/MessageJson.h"

#include <QJsonArray>

namespace {

const QString networkGloballyProtectedKey = QStringLiteral("network-globally-protected");
const QString usernameKey = QStringLiteral("username");
const QString passwordKey = QStringLiteral("password");
const QString rememberCredentialsKey = QStringLiteral("remember-credentials");
const QString allServersDetailsKey = QStringLiteral("all-servers-details");
const QString allStealthServersKey = QStringLiteral("all-stealth-servers");

} // namespace

DisconnectedState::DisconnectedState(const QSharedPointer<ConnectionParameters> &parameters,
    bool networkGloballyProtected, const QString &username, bool rememberCredentials,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers)
    : DisconnectedState(VpnFrontendMessage(parameters), networkGloballyProtected, username,
        rememberCredentials, allServersDetails, allStealthServers)
{
}

DisconnectedState::DisconnectedState(const VpnFrontendMessage &base, bool networkGloballyProtected,
    const QString &username, bool rememberCredentials,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers)
    : VpnFrontendMessage(base),
      m_networkGloballyProtected(networkGloballyProtected),
      m_username(username),
      m_rememberCredentials(rememberCredentials),
      m_allServersDetails(allServersDetails),
      m_allStealthServers(allStealthServers)
{
}

QJsonObject DisconnectedState::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(networkGloballyProtectedKey, m_networkGloballyProtected);
    object.insert(usernameKey, m_username);
    object.insert(passwordKey, QString());
    object.insert(rememberCredentialsKey, m_rememberCredentials);
    object.insert(allServersDetailsKey, m_allServersDetails.toJson());
    object.insert(allStealthServersKey, stealthServerLocationsToJson(m_allStealthServers));
    return object;
}

DisconnectedState DisconnectedState::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    MessageJson::requireKeys(object,
        baseKeys
            + QStringList { networkGloballyProtectedKey, usernameKey, passwordKey,
                rememberCredentialsKey, allServersDetailsKey, allStealthServersKey });
    const bool networkGloballyProtected = object.value(networkGloballyProtectedKey).toBool(false);
    const QString username = object.value(usernameKey).toString();
    const bool rememberCredentials = object.value(rememberCredentialsKey).toBool(false);
    const ServerSiteDetailsLists allServersDetails
        = ServerSiteDetailsLists::fromJson(object.value(allServersDetailsKey).toArray());
    const QList<StealthServerLocation> allStealthServers
        = stealthServerLocationsFromJson(object.value(allStealthServersKey).toArray());
    return DisconnectedState(readJson(factory, object), networkGloballyProtected, username,
        rememberCredentials, allServersDetails, allStealthServers);
}
