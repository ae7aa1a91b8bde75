#pragma once

#include "model/ConnectionParameterInterface.h"

#include <QList>
#include <QSharedPointer>

class ConnectionPreferencesStoreInterface;
class QJsonObject;
class QSettings;
class ServerSiteDetails;

// The user's choice for the next connection: one server site and the options
// of one tunnel type. A value: after construction only setServerSiteDetails
// changes it. Owned through QSharedPointer; a missing choice is the null
// object, never a null pointer.
//
// The base answers the questions that only some tunnel types have an answer
// to; each tunnel type overrides what it holds.
class ConnectionPreferences : public ConnectionParameterInterface {
public:
    virtual ~ConnectionPreferences() = default;

    int protocol() const override;
    // No tunnel wraps the connection unless the tunnel type offers one.
    SecureTunnelMode secureTunnelMode() const override;
    bool hasCipherOption() const override;
    QString cipher() const override;
    bool hasAuthOption() const override;
    QString auth() const override;
    int shadowSocksPort() const override;
    int wsTunnelPort() const override;
    const ConnectVia *openConnectConnectVia() const override;
    const TunnelType *tunnelType() const override;

    virtual ServerSiteDetails serverSiteDetails() const = 0;
    // Stores the tunnel type, then the choice in its settings form. Every real
    // choice does the same; the null object stores nothing.
    virtual void save(ConnectionPreferencesStoreInterface &settings) const;
    // Writes the group "connection-pref"; the store must be at the top level.
    // Keys of other tunnel types that the group already holds stay.
    virtual void writeSettings(QSettings &store) const = 0;
    virtual const ConnectVia *openVpnConnectVia() const;
    virtual int port() const;
    virtual QList<int> availablePorts() const;
    virtual int wireGuardPort() const;
    virtual void setServerSiteDetails(const ServerSiteDetails &site) = 0;

    // The stored choice of the stored tunnel type.
    static QSharedPointer<ConnectionPreferences> fromSettings(
        ConnectionPreferencesStoreInterface &settings);
    // The stored choice with only its site replaced; the stored options are
    // kept even where the new site does not offer them.
    static QSharedPointer<ConnectionPreferences> forServerSite(
        ConnectionPreferencesStoreInterface &settings, const ServerSiteDetails &site);
    // Reads a start request's "parameters": the empty object is the null
    // choice, otherwise "tunneltype" picks the reader. Throws
    // JsonMessageException for a missing or unknown "tunneltype" and passes on
    // the exceptions of the reader.
    static QSharedPointer<ConnectionPreferences> fromJson(const QJsonObject &object);

protected:
    ConnectionPreferences() = default;
    ConnectionPreferences(const ConnectionPreferences &) = default;
    ConnectionPreferences &operator=(const ConnectionPreferences &) = default;

    // Throws JsonMessageException "Json malformed" unless every key is there.
    static void requireJsonKeys(const QJsonObject &object, const QList<QString> &keys);
};

// Whether a choice is stored: "serverSiteid" of the group "connection-pref"
// holds a value. The store must be at the top level.
bool hasStoredConnectionPreferences(QSettings &store);
