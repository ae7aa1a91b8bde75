#pragma once

#include "os/NetmaskConverter.h"
#include "protection/VpnInterface.h"
#include "protection/WireGuardDumpParser.h"
#include "protection/linux/UnguardedIpv6Notice.h"
#include "protection/linux/WireGuardLinkOptions.h"
#include "serverlist/Remote.h"

#include <memory>
#include <optional>

class LinuxWireGuardImpl;
class OsAbstraction;
class UserspaceWireGuardLink;
class WireGuardApi;

// What the WireGuard interfaces share: the one link "kelvoran-wg", made and
// keyed by the link set-up, its addresses, routes, peers and guards, and what
// is read back from it. The link goes with the object. A kernel without the
// WireGuard link type gets the userspace daemon's link instead.
class AbstractLinuxWireGuardInterface : public VpnInterface {
public:
    static const QString linkName;

    ~AbstractLinuxWireGuardInterface() override;
    AbstractLinuxWireGuardInterface(const AbstractLinuxWireGuardInterface &) = delete;
    AbstractLinuxWireGuardInterface &operator=(const AbstractLinuxWireGuardInterface &) = delete;

    void setInterfaceName(const QString &) override { }
    void setRemote(const Remote &remote) override;
    void setTunnelPort(int port) override;
    void setNameServers(const QString &stackLayer, const QStringList &servers) override;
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
    bool resetInterface() override;
    bool addPeer(const QString &publicKey, const QString &presharedKey,
        const QList<QHostAddress> &allowedIps, const QList<int> &allowedIpPrefixes,
        const QHostAddress &endpoint, int port, int persistentKeepalive) override;
    bool removeOtherPeers() override;
    bool removePeers() override;
    bool interfaceExists() override;
    bool removeInterface() override;
    QDateTime latestHandshake() override;
    ByteCount byteCount() override;
    QString interfaceName() const override;
    bool setMtu(int mtu) override;

protected:
    // Throws WireGuardException when the wg tool is missing.
    AbstractLinuxWireGuardInterface(OsAbstraction *owner, const WireGuardLinkOptions &options);

    // Records the link, deletes a stale one, makes the link, gives it the
    // key and brings it up. Throws WireGuardException; a link it made is
    // deleted again first, and without the record none is made.
    void setUpLink();
    // The key the link set-up gives the link, as wg reads it from a file.
    virtual QByteArray linkPrivateKey() const = 0;

    LinuxWireGuardImpl &utility() const { return *m_utility; }
    WireGuardApi &api() const { return *m_api; }
    void replaceApi(const QSharedPointer<WireGuardApi> &api) { m_api = api; }
    // The link's record; none, logged, when wg knows no such link.
    std::optional<WireGuardInterfaceDump> readLink();
    // The link's public key as wg reports it; empty when there is no link.
    QString publicKey();

private:
    void deleteStoredLink();
    void makeLink();
    void setPrivateKey();
    void deleteLink();

    OsAbstraction *m_owner;
    UnguardedIpv6Notice m_ipv6Notice { m_owner };
    WireGuardLinkOptions m_options;
    QSharedPointer<LinuxWireGuardImpl> m_utility;
    NetmaskConverter m_netmaskConverter;
    WireGuardDumpParser m_dumpParser;
    Remote m_remote;
    int m_tunnelPort = 0;
    QSharedPointer<WireGuardApi> m_api;
    std::unique_ptr<UserspaceWireGuardLink> m_userspaceLink;
    // A link left after its removal is reported once.
    bool m_leftLinkReported = false;
};
