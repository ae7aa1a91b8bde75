#pragma once

#include "messaging/VpnConnectionState.h"
#include "messaging/VpnFrontendMessage.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/StealthServerLocation.h"

#include <QList>
#include <QString>

// No tunnel is up. Carries what the connect screen needs: the stored login
// and every server site the GUI can offer.
class DisconnectedState : public VpnFrontendMessage, public VpnConnectionState {
public:
    // A new id.
    DisconnectedState(const QSharedPointer<ConnectionParameters> &parameters,
        bool networkGloballyProtected, const QString &username, const QString &password,
        bool rememberCredentials, const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers);

    bool isNetworkGloballyProtected() const override { return m_networkGloballyProtected; }
    bool isVpnActive() const override { return false; }
    bool rememberCredentials() const override { return m_rememberCredentials; }

    QString username() const { return m_username; }
    QString password() const { return m_password; }
    ServerSiteDetailsLists allServersDetails() const { return m_allServersDetails; }
    QList<StealthServerLocation> allStealthServers() const { return m_allStealthServers; }

    QJsonObject toJson() const;
    // A list value that is not an array reads as the empty list. Throws
    // JsonMessageException "Json malformed" for a missing key or a bad id.
    static DisconnectedState fromJson(FrontendMessageFactory &factory, const QJsonObject &object);

private:
    DisconnectedState(const VpnFrontendMessage &base, bool networkGloballyProtected,
        const QString &username, const QString &password, bool rememberCredentials,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers);

    bool m_networkGloballyProtected;
    QString m_username;
    QString m_password;
    bool m_rememberCredentials;
    ServerSiteDetailsLists m_allServersDetails;
    QList<StealthServerLocation> m_allStealthServers;
};
