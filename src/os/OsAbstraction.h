#pragma once

#include "os/DefaultRouteSource.h"
#include "os/LookUpAllowance.h"
#include "os/NetworkInterfaceEntry.h"
#include "os/ProtectiveRoutes.h"
#include "os/Route4Entry.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class HandlerList;
class LanBlokerAbstract;
class VpnInterface;
class WireGuardConfig;

// Every operating-system operation the backend and the GUI use, one object per
// process (made by createOsAbstraction). Tool failures are reported through
// errorMessage with a short title and the tool's own text, never thrown; the
// operation then answers its fallback.
class OsAbstraction : public QObject, public ProtectiveRoutes, public DefaultRouteSource {
    Q_OBJECT

public:
    OsAbstraction() = default;
    ~OsAbstraction() override = default;

    // Writes what the program runs on to the log.
    virtual void printSystemInfo() = 0;

    // Interfaces of the tunnels. The interfaces keep a plain pointer back to
    // this object and must not outlive it. A WireGuard interface that cannot
    // be made is answered by a null interface.
    virtual QSharedPointer<VpnInterface> createOpenVpnInterface() = 0;
    virtual QSharedPointer<VpnInterface> createOpenConnectInterface() = 0;
    // Removes what outside-DNS guards of a tun device left behind.
    virtual void cleanUpTunInterface() = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterface() = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterfaceForPublicSite() = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        const QByteArray &privateKey)
        = 0;
    virtual QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        const WireGuardConfig &config)
        = 0;
    // Deletes the named WireGuard link and what outside-DNS guards left behind.
    virtual void cleanUpWireGuardInterface(const QString &interfaceName) = 0;
    virtual QSharedPointer<VpnInterface> createNullInterface() = 0;
    virtual void cleanUpNullInterface() = 0;
    // Removes the kill-switch, outside-DNS and WebSocket guard chains a run
    // that ended abnormally left behind; installs nothing and leaves the
    // guards of this process alone.
    virtual void removeLeftoverFirewallChains();
    // The kill switch of an attempt's start (NetworkProtectionFactory), the
    // look-ups those of the engine's own sockets; none by default.
    virtual QSharedPointer<LanBlokerAbstract> createAttemptGuard(
        const QStringList &servers, const LookUpAllowance &lookUps);

    virtual void setInterfaceUp(const QString &name);
    virtual void setInterfacesUp(const QStringList &names) = 0;
    virtual bool isTunTapProblemDetected();
    // True when WireGuard tunnels cannot run here (the wg tool is missing).
    virtual bool isWireGuardProblemDetected() = 0;
    virtual void onVpnTerminated() = 0;
    virtual bool reinstallTunTapDriver();

    // Name servers, through the DNS manager the settings choose. A layer is a
    // name of the DNS stack under which the state is saved and restored.
    // Makes a non-empty list the system's name servers for good.
    virtual void setSystemNameServers(const QStringList &nameServers) = 0;
    virtual void restoreSystemDHCPNameServer() = 0;
    // Saves the current DNS state under the layer, replacing an earlier save.
    // False, with why in problem and nothing reported, when no whole copy
    // could be kept: the state must then not be changed under the layer.
    virtual bool saveNameServers(const QString &layer, QString *problem) = 0;
    // Applies a non-empty list system-wide; the state before is saved under
    // the layer first (saveNameServers).
    virtual void setNameServersToUpInterfaces(const QString &layer, const QStringList &nameServers)
        = 0;
    // Puts back what was saved under the layer.
    virtual void restoreNameServers(const QString &layer) = 0;

    // A /32 route that keeps the host outside any tunnel, through the default
    // route of lowest metric. True when the host's route is in place.
    virtual bool protectRouteToHost(const QHostAddress &host) = 0;
    // Takes back one protectRouteToHost. True when nothing of ours is left
    // (the route stays while other protections of the host stand, and a route
    // this process did not add is never deleted). Before the route goes, this
    // process's TCP connections to the host that may still send are reset, so
    // that nothing of them leaves later by another route.
    virtual bool releaseRouteToHost(const QHostAddress &host) = 0;
    // Whether a protectRouteToHost of this object keeps the host outside the
    // tunnels now: anything sent to it leaves by the default route.
    virtual bool isRouteToHostProtected(const QHostAddress &host) const;
    // TCP connections of this machine to the server's port that may still
    // send a packet, also those their program has closed already (in all
    // states but TIME_WAIT); -1 when that cannot be told. Asked before a
    // route that carries them goes, so that nothing of them leaves later by
    // another one.
    virtual int openConnectionsTo(const QHostAddress &server, quint16 port) const;
    // Half-closes those of them this process holds, as their program would
    // after its last request: the server's answer ends them. The number
    // half-closed.
    virtual int closeConnectionsTo(const QHostAddress &server, quint16 port);
    // Ends those connections at once with a reset; the number ended.
    virtual int resetConnectionsTo(const QHostAddress &server, quint16 port);
    // Ends with a reset every connection this process holds from the local
    // address, to any server; the number ended.
    virtual int resetConnectionsFrom(const QHostAddress &local);
    // The system's name servers; empty after a reported failure.
    virtual QList<QHostAddress> getNameServers() = 0;
    // The servers the chosen DNS manager reports for the link; empty after a
    // reported failure.
    virtual QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) = 0;
    // Host routes to the system's name servers, so look-ups still work while
    // protective routes are in place. removeRoutesToDns takes back exactly
    // the routes protectRoutesToDns laid since the last removal, whatever the
    // name servers are by then; with none laid it removes nothing (the routes
    // of a crashed run are in the host-route record).
    virtual void protectRoutesToDns();
    virtual void removeRoutesToDns();
    // Deletes the host routes an earlier run recorded and left behind (each
    // only while it still goes through the recorded gateway and device) and
    // forgets them; routes this object holds stay. For the clean-up and the
    // backend's start.
    virtual void removeLeftoverHostRoutes();

    virtual bool hasAccessibilityPermission();
    virtual void openAccessibilitySettings();
    virtual bool isIPv6Enabled() = 0;
    virtual bool bindIpv6() = 0;
    virtual bool unbindIpv6() = 0;
    // The wired network configurations the system knows.
    virtual QList<NetworkInterfaceEntry> getNetworkInterfaces() = 0;
    bool hasDefaultRoute() override = 0;
    // Without a platform answer: a warning and an invalid entry.
    Route4Entry getDefaultRoute() override;
    virtual bool stopWebRtcLeakPrevention();
    virtual bool startWebRtcLeakPrevention();

    virtual bool isAutostartSupported() = 0;
    virtual bool autostartRequiresPreconditions();
    virtual QString autostartPreconditionsQuestion();
    virtual void executeAutostartPreconditions();
    virtual void enableAutostart() = 0;
    virtual void disableAutostart() = 0;
    virtual bool isAutostartEnabled() = 0;

    // Tells OpenVPN which ip tool to use; appends nothing when none is found.
    virtual void addIpRouteArguments(QStringList &arguments);
    virtual void installSigTermHandler();
    virtual void registerSigTermHandler(HandlerList &handlers);
    // The ip tool's name as the user reads it in a question.
    virtual QString routingTableManagerProgram() = 0;
    // Whether the ip tool runs at all.
    virtual bool checkRoutingTableManagerProgram();
    virtual void initTunDevice(const QString &device) = 0;
    virtual void releaseTunDevice(const QString &device) = 0;

    // The protective routes of ProtectiveRoutes: each answers whether its
    // routes are in place (or gone, for the removals).
    bool addSimpleProtectiveSplittedRoutes() override = 0;
    bool removeSimpleProtectiveSplittedRoutes() override = 0;
    bool addSimpleProtectiveSplittedIpv6Routes() override = 0;
    bool removeSimpleProtectiveSplittedIpv6Routes() override = 0;

    virtual void showInDock();
    virtual void hideFromDock();
    virtual bool canInstallWireGuard();
    virtual bool installWireGuard();
    virtual bool isFirewallAlreadyActive();
    virtual void tapTunChanged();
    virtual bool isWsTunnelSupported() = 0;
    virtual QString wsTunnelProgramPath() = 0;

    // Used by the tunnel interfaces this object makes.
    // Sets a non-empty list on the named interface; the state before is
    // saved under the layer first (saveNameServers).
    virtual void setNameServersToVpnInterface(
        const QString &layer, const QStringList &nameServers, const QString &interfaceName)
        = 0;
    // Addresses and the four /2 split routes of a tunnel device. The
    // address step answers whether the address is in place.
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
    // An address without peer; false when the ip tool is missing or the change fails.
    virtual bool addVPNInterfaceAddress(
        const QString &interfaceName, const QHostAddress &address, int prefixLength)
        = 0;
    virtual void addFourSplittedRoutes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedRoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedRoutes() = 0;
    virtual void addFourSplittedIpv6Routes(const QHostAddress &gateway) = 0;
    virtual void addFourSplittedIpv6RoutesToDevice(const QString &device) = 0;
    virtual void removeFourSplittedIpv6Routes() = 0;

signals:
    void errorMessage(const QString &message, const QString &info);

protected:
    // The wired configurations among those Qt's bearer management lists.
    static QList<NetworkInterfaceEntry> listNetworkInterfaces();
    // Six lines on the platform as Qt sees it.
    static void printQtSystemInfo();

private:
    // The name servers protectRoutesToDns routed, for removeRoutesToDns.
    QList<QHostAddress> m_dnsRoutes;
};
