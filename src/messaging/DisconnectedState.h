#pragma once

#include "messaging/VpnConnectionState.h"
#include "messaging/VpnFrontendMessage.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/StealthServerLocation.h"

#include <QList>
#include <QString>

// No tunnel is up. Carries what the connect screen needs: the stored user name
// and every server site the GUI can offer. It never holds the stored password:
// this message is replayed to every frontend that registers later, so the
// "password" key of its JSON form stays, always empty.
class DisconnectedState : public VpnFrontendMessage, public VpnConnectionState {
public:
    // A new id.
    DisconnectedState(const QSharedPointer<ConnectionParameters> &parameters,
        bool networkGloballyProtected, const QString &username, bool rememberCredentials,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers);

    bool isNetworkGloballyProtected() const override { return m_networkGloballyProtected; }
    bool isVpnActive() const override { return false; }
    bool rememberCredentials() const override { return m_rememberCredentials; }

    QString username() const { return m_username; }
    // Always empty.
    QString password() const { return QString(); }
    ServerSiteDetailsLists allServersDetails() const { return m_allServersDetails; }
    QList<StealthServerLocation> allStealthServers() const { return m_allStealthServers; }

    QJsonObject toJson() const;
    // A list value that is not an array reads as the empty list; a password
    // sent by the peer is ignored. Throws
    // JsonMessageException "Json malformed" for a missing key or a bad id.
    static DisconnectedState fromJson(FrontendMessageFactory &factory, const QJsonObject &object);

private:
    DisconnectedState(const VpnFrontendMessage &base, bool networkGloballyProtected,
        const QString &username, bool rememberCredentials,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers);

    bool m_networkGloballyProtected;
    QString m_username;
    bool m_rememberCredentials;
    ServerSiteDetailsLists m_allServersDetails;
    QList<StealthServerLocation> m_allStealthServers;
};
