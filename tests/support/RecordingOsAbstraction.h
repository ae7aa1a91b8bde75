#pragma once

#include "NullOsAbstraction.h"
#include "protection/NullVpnInterface.h"
#include "serverlist/Remote.h"

#include <QHash>
#include <QStringList>
#include <functional>

// Records the operations asked of the OS layer, in order, as short texts:
// "save start", "set start 1.1.1.1", "restore start", "system 9.9.9.9", "dhcp",
// "interface tun0 afterConnect 198.51.100.1", "vpn afterConnect 198.51.100.1 tun0",
// "ipv4 tun0 198.51.100.2 255.255.255.0 198.51.100.1", "routes 198.51.100.1", "cleanup tun",
// "protect 192.0.2.1", "release 192.0.2.1", "reset 192.0.2.1 1443", "bind ipv6",
// "unbind ipv6".
// Reports the servers it is told to.
class RecordingOsAbstraction : public NullOsAbstraction {
public:
    QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) override
    {
        queriedInterfaces.append(interfaceName);
        return current;
    }
    QList<QHostAddress> getNameServers() override { return nameServers; }
    // A layer in unsavable is recorded as "unsaved <layer>" and refused with its text.
    bool saveNameServers(const QString &layer, QString *problem) override
    {
        if (unsavable.contains(layer)) {
            calls.append("unsaved " + layer);
            *problem = unsavable.value(layer);
            return false;
        }
        calls.append("save " + layer);
        return true;
    }
    void setNameServersToUpInterfaces(const QString &layer, const QStringList &servers) override
    {
        calls.append(QStringList { "set", layer, servers.join(' ') }.join(' ').trimmed());
    }
    void restoreNameServers(const QString &layer) override { calls.append("restore " + layer); }
    void setSystemNameServers(const QStringList &servers) override
    {
        calls.append(("system " + servers.join(' ')).trimmed());
    }
    void restoreSystemDHCPNameServer() override { calls.append("dhcp"); }
    void setNameServersToVpnInterface(
        const QString &layer, const QStringList &servers, const QString &interfaceName) override
    {
        record({ "vpn", layer, servers.join(' '), interfaceName });
    }
    bool setVPNInterfaceIPV4AddressAndGateway(const QString &interfaceName,
        const QHostAddress &address, const QHostAddress &netmask,
        const QHostAddress &gateway) override
    {
        record(
            { "ipv4", interfaceName, address.toString(), netmask.toString(), gateway.toString() });
        return true;
    }
    void removeVPNInterfaceIPV4Address(
        const QString &interfaceName, const QHostAddress &address) override
    {
        record({ "del ipv4", interfaceName, address.toString() });
    }
    void addVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override
    {
        record({ "ipv6", interfaceName, address.toString() });
    }
    void removeVPNInterfaceIPV6Address(
        const QString &interfaceName, const QHostAddress &address) override
    {
        record({ "del ipv6", interfaceName, address.toString() });
    }
    void addFourSplittedRoutes(const QHostAddress &gateway) override
    {
        record({ "routes", gateway.toString() });
    }
    void addFourSplittedRoutesToDevice(const QString &device) override
    {
        record({ "routes dev", device });
    }
    void removeFourSplittedRoutes() override { calls.append("del routes"); }
    void addFourSplittedIpv6Routes(const QHostAddress &gateway) override
    {
        record({ "routes6", gateway.toString() });
    }
    void addFourSplittedIpv6RoutesToDevice(const QString &device) override
    {
        record({ "routes6 dev", device });
    }
    void removeFourSplittedIpv6Routes() override { calls.append("del routes6"); }
    void cleanUpTunInterface() override { calls.append("cleanup tun"); }
    bool protectRouteToHost(const QHostAddress &host) override
    {
        record({ "protect", host.toString() });
        return true;
    }
    bool releaseRouteToHost(const QHostAddress &host) override
    {
        record({ "release", host.toString() });
        return true;
    }
    // Answered by the hooks when set, else: none open.
    int openConnectionsTo(const QHostAddress &server, quint16 port) const override
    {
        return openConnections ? openConnections(server, port) : 0;
    }
    int closeConnectionsTo(const QHostAddress &server, quint16 port) override
    {
        return closeConnections ? closeConnections(server, port) : 0;
    }
    int resetConnectionsTo(const QHostAddress &server, quint16 port) override
    {
        record({ "reset", server.toString(), QString::number(port) });
        return resetConnections ? resetConnections(server, port) : 0;
    }
    int resetConnectionsFrom(const QHostAddress &local) override
    {
        connectionsResetFrom << local.toString();
        return 0;
    }
    bool bindIpv6() override
    {
        calls.append("bind ipv6");
        return true;
    }
    bool unbindIpv6() override
    {
        calls.append("unbind ipv6");
        return true;
    }

    QStringList calls;
    // Layers whose state cannot be saved, with why.
    QHash<QString, QString> unsavable;
    QList<QHostAddress> current;
    // The system's name servers (routed to by the base's protectRoutesToDns).
    QList<QHostAddress> nameServers;
    QStringList queriedInterfaces;
    std::function<int(const QHostAddress &, quint16)> openConnections;
    std::function<int(const QHostAddress &, quint16)> closeConnections;
    std::function<int(const QHostAddress &, quint16)> resetConnections;
    // The local addresses whose connections were reset, in order.
    QStringList connectionsResetFrom;

private:
    void record(const QStringList &parts) { calls.append(parts.join(' ').trimmed()); }
};

// A tunnel interface that records its name-server, remote and split-route
// calls in the OS layer's list and answers everything else like the null
// interface: "remote 192.0.2.1", "if allow 203.0.113.7", "if routes 198.51.100.1",
// "if del routes6".
class RecordingVpnInterface : public NullVpnInterface {
public:
    RecordingVpnInterface(const QString &name, QStringList *calls)
        : m_name(name), m_calls(calls) { }
    bool isNull() const override { return false; }
    QString interfaceName() const override { return m_name; }
    void setNameServers(const QString &layer, const QStringList &servers) override
    {
        m_calls->append(
            QStringList { "interface", m_name, layer, servers.join(' ') }.join(' ').trimmed());
    }

    void setRemote(const Remote &remote) override { m_calls->append("remote " + remote.host()); }
    void addAllowedHost(const QHostAddress &host) override
    {
        m_calls->append("if allow " + host.toString());
    }
    void addFourSplittedRoutes(const QHostAddress &gateway) override
    {
        m_calls->append("if routes " + gateway.toString());
    }
    void removeFourSplittedRoutes() override { m_calls->append("if del routes"); }
    void addFourSplittedIpv6Routes(const QHostAddress &gateway) override
    {
        m_calls->append("if routes6 " + gateway.toString());
    }
    void removeFourSplittedIpv6Routes() override { m_calls->append("if del routes6"); }

private:
    QString m_name;
    QStringList *m_calls;
};
