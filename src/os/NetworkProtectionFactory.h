#pragma once

#include "os/HostRouteRecord.h"
#include "os/LookUpAllowance.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

class DnsManager;
class LanBlokerAbstract;
class OsAbstraction;
class VpnInterface;
class WireGuardConfig;

// What the OS layer makes and clears through the network-protection layer
// above it: tunnel interfaces, the DNS manager, the WireGuard tool and the
// leftovers of outside-DNS guards. The OS layer owns one for its lifetime.
class NetworkProtectionFactory {
public:
    virtual ~NetworkProtectionFactory() = default;

    // The interface of a tun device (OpenVPN, OpenConnect) reporting to owner.
    virtual QSharedPointer<VpnInterface> createTunInterface(OsAbstraction *owner) = 0;
    // WireGuard interfaces reporting to owner; null when the interface cannot
    // be made (its construction failed).
    virtual QSharedPointer<VpnInterface> createWireGuardInterface(
        OsAbstraction *owner, bool forceDynamicIp)
        = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        OsAbstraction *owner, const QByteArray &privateKey)
        = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        OsAbstraction *owner, const WireGuardConfig &config)
        = 0;
    virtual QSharedPointer<VpnInterface> createNullInterface() = 0;

    // The DNS manager the settings choose, for one operation. Throws
    // ResolveCtlNotFound when that manager's tool is missing.
    virtual QSharedPointer<DnsManager> createDnsManager() = 0;

    // Whether the wg tool is there.
    virtual bool hasWireGuardTool() = 0;
    // Deletes the named link, but only when it is a WireGuard link (kernel or
    // userspace); any other link of that name stays. Needs the wg tool.
    virtual void deleteWireGuardInterface(const QString &interfaceName) = 0;
    // Removes what outside-DNS guards of an earlier run left behind.
    virtual void removeLeftoverOutsideDnsBlocker() = 0;
    // The kill switch of an attempt's start, before its tunnel has a device or
    // a server: loopback, the servers given and the look-ups pass. Null when
    // none can be made; by default none is.
    virtual QSharedPointer<LanBlokerAbstract> createAttemptGuard(
        const QStringList &servers, const LookUpAllowance &lookUps);
    // Removes what kill switches of an earlier run left behind.
    virtual void removeLeftoverLanBlocker() = 0;
    // Removes what the WebSocket server's guard of an earlier run left
    // behind; by default nothing.
    virtual void removeLeftoverWebSocketGuard() { }
    // Where the OS layer writes down the host routes it lays; by default
    // nowhere.
    virtual std::unique_ptr<HostRouteRecord> createHostRouteRecord()
    {
        return std::make_unique<NullHostRouteRecord>();
    }
};
