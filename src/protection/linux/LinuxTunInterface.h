#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/VpnInterface.h"
#include "protection/linux/UnguardedIpv6Notice.h"
#include "serverlist/Remote.h"

class OsAbstraction;

// The tun device that OpenVPN or OpenConnect creates. Addresses, routes and
// name servers go to the OS layer that made it; the guards are made for the
// device name, server host and allowed hosts known at that moment, and a guard
// that cannot be made is reported to the OS layer. Going away clears what
// outside-DNS guards left behind.
class LinuxTunInterface : public VpnInterface {
public:
    // The OS layer lives for the whole process. The candidates are for tests.
    explicit LinuxTunInterface(OsAbstraction *owner,
        const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
        const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
    ~LinuxTunInterface() override;
    LinuxTunInterface(const LinuxTunInterface &) = delete;
    LinuxTunInterface &operator=(const LinuxTunInterface &) = delete;

    void setInterfaceName(const QString &name) override;
    void setRemote(const Remote &remote) override;
    void setTunnelPort(int port) override;
    void setNameServers(const QString &stackLayer, const QStringList &servers) override;
    void addAllowedHost(const QHostAddress &host) override;
    QSharedPointer<OutsideDnsBlokerAbstract> createOutsideDnsBlocker() override;
    QSharedPointer<LanBlokerAbstract> createLanBlocker() override;
    bool setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
        const QHostAddress &address, const QHostAddress &netmask,
        const QHostAddress &gateway) override;
    void removeVPNInterfaceIPV4Address(
        const QString &interfaceName, const QHostAddress &address) override;
    void addVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override;
    void removeVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override;
    void addFourSplittedRoutes(const QHostAddress &gateway) override;
    void addFourSplittedRoutesToDevice(const QString &device) override;
    void removeFourSplittedRoutes() override;
    void addFourSplittedIpv6Routes(const QHostAddress &gateway) override;
    void addFourSplittedIpv6RoutesToDevice(const QString &device) override;
    void removeFourSplittedIpv6Routes() override;
    bool addPeer(const QString &publicKey, const QString &presharedKey,
        const QList<QHostAddress> &allowedIps, const QList<int> &allowedIpPrefixes,
        const QHostAddress &endpoint, int port, int persistentKeepalive) override;
    QDateTime latestHandshake() override;
    ByteCount byteCount() override;
    QString interfaceName() const override;

private:
    OsAbstraction *m_owner;
    UnguardedIpv6Notice m_ipv6Notice { m_owner };
    QString m_interfaceName;
    Remote m_remote;
    int m_tunnelPort = 0;
    QStringList m_allowedHosts;
    QStringList m_iptablesCandidates;
    QStringList m_ip6tablesCandidates;
};
