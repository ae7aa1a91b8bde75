#pragma once

#include "model/SecureTunnelMode.h"

#include <QJsonObject>
#include <QString>

class ConnectVia;
class SiteSettingsInterface;
class TunnelType;

// The questions that the GUI's connection choice and the backend's parameters
// of one connection attempt both answer, so code that asks only these handles
// either. The operations keep this order: other subsystems implement it.
class ConnectionParameterInterface {
public:
    // The OpenVPN transport protocol: 0 UDP, 1 TCP.
    virtual int protocol() const = 0;
    // Refreshes the user's per-site choices (pinned IP, favourite) of the site held.
    virtual void loadSiteSettings(SiteSettingsInterface &settings) = 0;
    virtual bool hasCipherOption() const = 0;
    virtual QString cipher() const = 0;
    virtual bool hasAuthOption() const = 0;
    virtual QString auth() const = 0;
    virtual SecureTunnelMode secureTunnelMode() const = 0;
    virtual int shadowSocksPort() const = 0;
    virtual int wsTunnelPort() const = 0;
    virtual const ConnectVia *openConnectConnectVia() const = 0;
    virtual const TunnelType *tunnelType() const = 0;
    virtual QJsonObject toJson() const = 0;

protected:
    // Holders delete through the implementations' own bases, never through this one.
    ~ConnectionParameterInterface() = default;
};
