#pragma once

#include "messaging/ByteCount.h"
#include "protection/LanBlokerAbstract.h"
#include "protection/OutsideDnsBlokerAbstract.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class Remote;
class WireGuardApiCallbacks;

// The one network interface that carries a connection. Pure operations are
// what every implementation must answer; the peer, link and server-API ones
// do real work only for WireGuard and default to neutral answers here.
class VpnInterface {
public:
    virtual ~VpnInterface() = default;

    virtual bool isNull() const { return false; }
    // Called just before the tunnel is started.
    virtual void preStartHook() { }
    virtual void setInterfaceName(const QString &name) = 0;
    // The server the tunnel uses.
    virtual void setRemote(const Remote &remote) = 0;
    // Server-side port of an obfuscation tunnel that wraps the connection.
    virtual void setTunnelPort(int port) = 0;
    // Name servers of one DNS-stack layer for this interface.
    virtual void setNameServers(const QString &stackLayer, const QStringList &servers) = 0;
    // A further host the connection's packets go to (a proxy the tunnel runs
    // through); the guards made afterwards let it through like the server.
    virtual void addAllowedHost(const QHostAddress &) { }
    // Guards for this interface and server, their rules already installed;
    // null when none can be made.
    virtual QSharedPointer<OutsideDnsBlokerAbstract> createOutsideDnsBlocker() { return {}; }
    virtual QSharedPointer<LanBlokerAbstract> createLanBlocker() = 0;
    // Whether the address is in place afterwards.
    virtual bool setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
        const QHostAddress &address, const QHostAddress &netmask, const QHostAddress &gateway)
        = 0;
    virtual void removeVPNInterfaceIPV4Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    virtual void addVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    virtual void removeVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address)
        = 0;
    // The four /2 routes that cover the IPv4 space, and their IPv6 twins.
    virtual void addFourSplittedRoutes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedRoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedRoutes() = 0;
    virtual void addFourSplittedIpv6Routes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedIpv6RoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedIpv6Routes() = 0;
    virtual void createWireGuardApi(QNetworkAccessManager *, WireGuardApiCallbacks *) { }
    // Whether connecting needs the user's account credentials.
    virtual bool needsCredentials() const { return true; }
    virtual void tearDown() { }
    virtual void setUp(const QString &, const QString &) { }
    virtual void reAuthenticate(const QString &, const QString &) { }
    virtual void setApiEndpoint(const QString &, int) { }
    virtual bool resetInterface() { return false; }
    virtual bool addPeer(const QString &publicKey, const QString &presharedKey,
        const QList<QHostAddress> &allowedIps, const QList<int> &allowedIpPrefixes,
        const QHostAddress &endpoint, int port, int persistentKeepalive)
        = 0;
    virtual bool removeOtherPeers() { return false; }
    // Every peer goes, the link stays: nothing it carries is sent on from
    // then on, while its routes and name servers can still be taken back.
    // Whether none is left; an interface without peers has none to remove.
    virtual bool removePeers() { return true; }
    virtual bool interfaceExists() { return false; }
    virtual bool removeInterface() { return false; }
    virtual QDateTime latestHandshake() = 0;
    virtual ByteCount byteCount() = 0;
    // The device name; empty for the null interface.
    virtual QString interfaceName() const = 0;
    virtual bool setMtu(int) { return false; }
};
