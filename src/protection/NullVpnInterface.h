/*
 * Implements the VPN interface with empty bodies and neutral answers, so that callers can hold an
 * object instead of testing for a missing one. It keeps no state, so its calls may come in any
 * order and number. Setting an address or adding a peer reports failure, and isNull() is what
 * tells this object from a real interface.
 */
#pragma once

#include "protection/VpnInterface.h"

// Stands for the absence of an interface: the null connection, DNS layers that
// belong to no tunnel, a guard that guards nothing, a failed WireGuard link.
// Changes nothing and answers every question neutrally.
class NullVpnInterface : public VpnInterface {
public:
    bool isNull() const override { return true; }
    void setInterfaceName(const QString &) override { }
    void setRemote(const Remote &) override { }
    void setTunnelPort(int) override { }
    void setNameServers(const QString &, const QStringList &) override { }
    // The result is a null pointer, so a caller must test it before use; no firewall rules come
    // with it.
    QSharedPointer<LanBlokerAbstract> createLanBlocker() override { return {}; }
    bool setVPNInterfaceIPV4AddressAndGateway(
        const QString &, const QHostAddress &, const QHostAddress &, const QHostAddress &) override
    {
        // False because no address was set, so a caller that checks does not take the interface
        // for configured.
        return false;
    }
    void removeVPNInterfaceIPV4Address(const QString &, const QHostAddress &) override { }
    void addVPNInterfaceIPV6Address(const QString &, const QHostAddress &) override { }
    void removeVPNInterfaceIPV6Address(const QString &, const QHostAddress &) override { }
    void addFourSplittedRoutes(const QHostAddress &) override { }
    void addFourSplittedRoutesToDevice(const QString &) override { }
    void removeFourSplittedRoutes() override { }
    void addFourSplittedIpv6Routes(const QHostAddress &) override { }
    void addFourSplittedIpv6RoutesToDevice(const QString &) override { }
    void removeFourSplittedIpv6Routes() override { }
    bool addPeer(const QString &, const QString &, const QList<QHostAddress> &, const QList<int> &,
        const QHostAddress &, int, int) override
    {
        return false;
    }
    // A default QDateTime is invalid, which tells "no handshake" apart from any real time.
    QDateTime latestHandshake() override { return QDateTime(); }
    ByteCount byteCount() override { return ByteCount(0, 0); }
    QString interfaceName() const override { return QString(); }
};
