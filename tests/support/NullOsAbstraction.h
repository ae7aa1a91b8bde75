/*
 * Answers OS-layer calls without touching the machine: the void operations have empty bodies, the
 * queries return fixed values and the interface factories hand out null interfaces. It keeps no
 * state, so calls may come in any order and no answer depends on an earlier one. Operations not
 * overridden here keep the base class's behaviour. A fake such as RecordingOsAbstraction overrides
 * only the calls it wants to observe or steer and inherits the rest.
 */
#pragma once

#include "os/OsAbstraction.h"
#include "protection/NullVpnInterface.h"

// An OS layer that changes nothing: every operation answers like a machine
// with nothing to report. Fakes derive from it and record what they need.
class NullOsAbstraction : public OsAbstraction {
public:
    void printSystemInfo() override { }
    // Calls the virtual createNullInterface(), as the other factories here do, so a fake that
    // overrides that one method changes what they all return. To tell OpenVPN from WireGuard,
    // override the particular factory instead.
    QSharedPointer<VpnInterface> createOpenVpnInterface() override { return createNullInterface(); }
    QSharedPointer<VpnInterface> createOpenConnectInterface() override
    {
        return createNullInterface();
    }
    void cleanUpTunInterface() override { }
    QSharedPointer<VpnInterface> createWireGuardInterface() override
    {
        return createNullInterface();
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceForPublicSite() override
    {
        return createNullInterface();
    }
    // The key is ignored, so the result is the same as from createWireGuardInterface().
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(const QByteArray &) override
    {
        return createNullInterface();
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        const WireGuardConfig &) override
    {
        return createNullInterface();
    }
    void cleanUpWireGuardInterface(const QString &) override { }
    // Makes a new object on each call, so callers never share an interface or its state; the last
    // shared pointer to go deletes it.
    QSharedPointer<VpnInterface> createNullInterface() override
    {
        return QSharedPointer<NullVpnInterface>::create();
    }
    void cleanUpNullInterface() override { }
    void setInterfacesUp(const QStringList &) override { }
    bool isWireGuardProblemDetected() override { return false; }
    void onVpnTerminated() override { }
    void setSystemNameServers(const QStringList &) override { }
    void restoreSystemDHCPNameServer() override { }
    // True means the state counts as saved, and the second pointer is left unwritten. An override
    // that refuses returns false and puts the reason there, as RecordingOsAbstraction does.
    bool saveNameServers(const QString &, QString *) override { return true; }
    void setNameServersToUpInterfaces(const QString &, const QStringList &) override { }
    void restoreNameServers(const QString &) override { }
    // Reports success although no route is added, so a caller that checks the result goes on as if
    // the host were protected. Override it to return false to reach the failure branch.
    bool protectRouteToHost(const QHostAddress &) override { return true; }
    bool releaseRouteToHost(const QHostAddress &) override { return true; }
    QList<QHostAddress> getNameServers() override { return {}; }
    QList<QHostAddress> getNameServersOfInterface(const QString &) override { return {}; }
    // Fixed rather than read from the machine, so a test takes the same path whether or not its
    // host has IPv6.
    bool isIPv6Enabled() override { return true; }
    bool bindIpv6() override { return true; }
    bool unbindIpv6() override { return true; }
    QList<NetworkInterfaceEntry> getNetworkInterfaces() override { return {}; }
    // Not derived from getNetworkInterfaces(): a default route is reported even though the
    // interface list is empty.
    bool hasDefaultRoute() override { return true; }
    bool isAutostartSupported() override { return false; }
    void enableAutostart() override { }
    void disableAutostart() override { }
    // Stays false even after enableAutostart(), since nothing is remembered; a test of the switch
    // needs a fake that stores it.
    bool isAutostartEnabled() override { return false; }
    QString routingTableManagerProgram() override { return QString(); }
    void initTunDevice(const QString &) override { }
    void releaseTunDevice(const QString &) override { }
    bool addSimpleProtectiveSplittedRoutes() override { return true; }
    bool removeSimpleProtectiveSplittedRoutes() override { return true; }
    bool addSimpleProtectiveSplittedIpv6Routes() override { return true; }
    bool removeSimpleProtectiveSplittedIpv6Routes() override { return true; }
    bool isWsTunnelSupported() override { return false; }
    QString wsTunnelProgramPath() override { return QString(); }
    void setNameServersToVpnInterface(
        const QString &, const QStringList &, const QString &) override
    {
    }
    // True without any address being set, and the address does not show up in
    // getNetworkInterfaces() afterwards.
    bool setVPNInterfaceIPV4AddressAndGateway(
        const QString &, const QHostAddress &, const QHostAddress &, const QHostAddress &) override
    {
        return true;
    }
    void removeVPNInterfaceIPV4Address(const QString &, const QHostAddress &) override { }
    void addVPNInterfaceIPV6Address(const QString &, const QHostAddress &) override { }
    void removeVPNInterfaceIPV6Address(const QString &, const QHostAddress &) override { }
    bool addVPNInterfaceAddress(const QString &, const QHostAddress &, int) override
    {
        return true;
    }
    void addFourSplittedRoutes(const QHostAddress &) override { }
    void addFourSplittedRoutesToDevice(const QString &) override { }
    void removeFourSplittedRoutes() override { }
    void addFourSplittedIpv6Routes(const QHostAddress &) override { }
    void addFourSplittedIpv6RoutesToDevice(const QString &) override { }
    void removeFourSplittedIpv6Routes() override { }
};
