#pragma once

#include "os/HostRouteRecord.h"
#include "os/NetworkProtectionFactory.h"
#include "os/NullSigTermHandlerHolder.h"
#include "os/OsAbstraction.h"
#include "os/SigTermHandlerHolder.h"
#include "os/linux/IpOutcome.h"
#include "os/linux/LinuxAbstractionOptions.h"

#include <QHash>
#include <functional>
#include <memory>

class DnsManager;
class IpLink;
class IpRoute;

// The OS layer on Linux. Links, addresses and routes change over rtnetlink as
// root; interfaces, the DNS manager and the WireGuard tool come from
// the network-protection layer through the factory.
//
// Every failure is reported with a title and ip's or the kernel's text: a route
// that is already there (on add) or already gone (on delete) is no failure.
// Host routes are counted per host: a host protected twice keeps its route
// until its last release, and a route that was there before its first
// protection is never deleted by this object. Each route it lays is written
// to the factory's host-route record first and struck off when it goes.
class LinuxAbstractionImpl : public OsAbstraction {
    Q_OBJECT

public:
    // Logs the system information. The default run mode passes the holder of
    // the lifecycle-event library; without one, termination signals keep
    // their default effect.
    explicit LinuxAbstractionImpl(std::unique_ptr<NetworkProtectionFactory> factory,
        const LinuxAbstractionOptions &options = LinuxAbstractionOptions(),
        std::unique_ptr<SigTermHandlerHolder> sigTermHandler
        = std::make_unique<NullSigTermHandlerHolder>());
    ~LinuxAbstractionImpl() override;
    LinuxAbstractionImpl(const LinuxAbstractionImpl &) = delete;
    LinuxAbstractionImpl &operator=(const LinuxAbstractionImpl &) = delete;

    void printSystemInfo() override;

    QSharedPointer<VpnInterface> createOpenVpnInterface() override;
    QSharedPointer<VpnInterface> createOpenConnectInterface() override;
    void cleanUpTunInterface() override;
    QSharedPointer<VpnInterface> createWireGuardInterface() override;
    QSharedPointer<VpnInterface> createWireGuardInterfaceForPublicSite() override;
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        const QByteArray &privateKey) override;
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        const WireGuardConfig &config) override;
    void cleanUpWireGuardInterface(const QString &interfaceName) override;
    QSharedPointer<VpnInterface> createNullInterface() override;
    void cleanUpNullInterface() override;

    void setInterfacesUp(const QStringList &names) override;
    bool isWireGuardProblemDetected() override;
    void onVpnTerminated() override;

    void setSystemNameServers(const QStringList &nameServers) override;
    void restoreSystemDHCPNameServer() override;
    bool saveNameServers(const QString &layer, QString *problem) override;
    void setNameServersToUpInterfaces(
        const QString &layer, const QStringList &nameServers) override;
    void restoreNameServers(const QString &layer) override;

    bool protectRouteToHost(const QHostAddress &server) override;
    bool releaseRouteToHost(const QHostAddress &server) override;
    bool isRouteToHostProtected(const QHostAddress &host) const override;
    int openConnectionsTo(const QHostAddress &server, quint16 port) const override;
    int closeConnectionsTo(const QHostAddress &server, quint16 port) override;
    int resetConnectionsTo(const QHostAddress &server, quint16 port) override;
    int resetConnectionsFrom(const QHostAddress &local) override;
    void removeLeftoverHostRoutes() override;
    QList<QHostAddress> getNameServers() override;
    QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) override;

    bool isIPv6Enabled() override;
    bool bindIpv6() override;
    bool unbindIpv6() override;
    QList<NetworkInterfaceEntry> getNetworkInterfaces() override;
    bool hasDefaultRoute() override;
    Route4Entry getDefaultRoute() override;

    // Autostart and the group membership it needs (LinuxAbstractionImplAutostart.cpp).
    bool isAutostartSupported() override;
    bool autostartRequiresPreconditions() override;
    QString autostartPreconditionsQuestion() override;
    void executeAutostartPreconditions() override;
    void enableAutostart() override;
    void disableAutostart() override;
    bool isAutostartEnabled() override;

    void addIpRouteArguments(QStringList &arguments) override;
    // From here on a termination signal kills the tunnel program and restarts
    // the process in its clean-up run mode.
    void installSigTermHandler() override;
    QSharedPointer<LanBlokerAbstract> createAttemptGuard(
        const QStringList &servers, const LookUpAllowance &lookUps) override;
    void removeLeftoverFirewallChains() override;
    // The connection attempt's list hears the tunnel's start and end.
    void registerSigTermHandler(HandlerList &handlers) override;
    QString routingTableManagerProgram() override;
    bool checkRoutingTableManagerProgram() override;
    void initTunDevice(const QString &device) override;
    void releaseTunDevice(const QString &device) override;

    bool addSimpleProtectiveSplittedRoutes() override;
    bool removeSimpleProtectiveSplittedRoutes() override;
    bool addSimpleProtectiveSplittedIpv6Routes() override;
    bool removeSimpleProtectiveSplittedIpv6Routes() override;

    bool isWsTunnelSupported() override;
    QString wsTunnelProgramPath() override;

    void setNameServersToVpnInterface(const QString &layer, const QStringList &nameServers,
        const QString &interfaceName) override;
    bool setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
        const QHostAddress &address, const QHostAddress &netmask,
        const QHostAddress &gateway) override;
    void removeVPNInterfaceIPV4Address(
        const QString &interfaceName, const QHostAddress &address) override;
    void addVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override;
    void removeVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override;
    bool addVPNInterfaceAddress(
        const QString &interfaceName, const QHostAddress &address, int prefixLength) override;
    void addFourSplittedRoutes(const QHostAddress &gateway) override;
    void addFourSplittedRoutesToDevice(const QString &device) override;
    void removeFourSplittedRoutes() override;
    void addFourSplittedIpv6Routes(const QHostAddress &gateway) override;
    void addFourSplittedIpv6RoutesToDevice(const QString &device) override;
    void removeFourSplittedIpv6Routes() override;

private:
    // The protection count of a host route this object laid.
    struct HostRoute {
        int protections = 0;
        // The route was there before the first protection: never ours to delete.
        bool existedBefore = false;
    };

    // Runs an ip operation; a missing tool or a failing command becomes the
    // titled report.
    IpOutcome withIpLink(const QString &title, const std::function<IpOutcome(IpLink &)> &operation);
    IpOutcome withIpRoute(
        const QString &title, const std::function<IpOutcome(IpRoute &)> &operation);
    // Runs a DNS operation on a fresh manager; a missing tool becomes the
    // titled report. True when the operation ran.
    bool withDnsManager(const QString &title, const std::function<void(DnsManager &)> &operation);
    void setNameServers(const QStringList &nameServers, const QString &interfaceName);
    // Resets this process's TCP connections to the host that may still send.
    void resetConnectionsBeforeRouteGoes(const QHostAddress &host);
    QSharedPointer<VpnInterface> orNullInterface(const QSharedPointer<VpnInterface> &interface);
    void printLsbRelease() const;
    void printUname() const;
    // The report of the group operations when a tool is missing or fails.
    void reportGroupsFailure(const QString &failure);

    std::unique_ptr<NetworkProtectionFactory> m_factory;
    LinuxAbstractionOptions m_options;
    QHash<QString, HostRoute> m_hostRoutes;
    std::unique_ptr<HostRouteRecord> m_hostRouteRecord;
    // The peer each tunnel address was added with, by link and address.
    QHash<QString, QHostAddress> m_peers;
    std::unique_ptr<SigTermHandlerHolder> m_sigTermHandler;
};
