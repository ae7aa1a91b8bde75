/*
 * Stands in for the network protection layer by writing calls as text into a single list that the
 * caller owns. The factory and the DNS managers it creates append to that same list, so its order
 * shows how DNS work and WireGuard work interleave. Set the public fields before the code under
 * test asks the factory for something, since they decide its answers.
 */
#pragma once

#include "os/DnsManager.h"
#include "os/NetworkProtectionFactory.h"
#include "os/ResolveCtlNotFound.h"
#include "protection/NullVpnInterface.h"

#include <QStringList>

// A DNS manager that records each call as a short text ("save start",
// "interface tun0 9.9.9.9", "global 9.9.9.9", "restore start") and reports
// the servers it is given.
class RecordingDnsManager : public DnsManager {
public:
    RecordingDnsManager(QStringList *calls, const QList<QHostAddress> &servers)
        : m_calls(calls), m_servers(servers)
    {
    }
    QList<QHostAddress> getDns() override
    {
        m_calls->append("get");
        return m_servers;
    }
    QList<QHostAddress> getDnsOfInterface(const QString &interfaceName) override
    {
        m_calls->append("get " + interfaceName);
        return m_servers;
    }
    bool save(const QString &purpose, QString *) override
    {
        // The error text parameter is left untouched, as saving always succeeds here.
        m_calls->append("save " + purpose);
        return true;
    }
    bool restore(const QString &purpose) override
    {
        m_calls->append("restore " + purpose);
        return true;
    }
    void setDnsOfInterface(const QStringList &servers, const QString &interfaceName) override
    {
        // Servers a and b on tun0 give "interface tun0 a b"; an empty server list still leaves the
        // trailing space, "interface tun0 ".
        m_calls->append(QStringList { "interface", interfaceName, servers.join(' ') }.join(' '));
    }
    void setGlobalDns(const QStringList &servers) override
    {
        m_calls->append("global " + servers.join(' '));
    }

private:
    // Not owned: the list must outlive this manager, which callers may hold through a shared
    // pointer longer than the factory.
    QStringList *m_calls;
    QList<QHostAddress> m_servers;
};

// The protection layer as the OS layer sees it, recording instead of acting:
// no guard, link or resolver of the machine is touched. WireGuard interfaces
// cannot be made, as when their construction fails.
class RecordingProtectionFactory : public NetworkProtectionFactory {
public:
    explicit RecordingProtectionFactory(QStringList *calls) : m_calls(calls) { }

    QSharedPointer<VpnInterface> createTunInterface(OsAbstraction *) override
    {
        // Leaves no entry in the list, unlike the WireGuard variants.
        return createNullInterface();
    }
    QSharedPointer<VpnInterface> createWireGuardInterface(OsAbstraction *, bool dynamic) override
    {
        m_calls->append(dynamic ? "wireguard dynamic" : "wireguard");
        return {};
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomKey(
        OsAbstraction *, const QByteArray &key) override
    {
        // The key's bytes go into the entry as they are, so a test can compare which key arrived.
        m_calls->append("wireguard key " + key);
        return {};
    }
    QSharedPointer<VpnInterface> createWireGuardInterfaceWithCustomConfig(
        OsAbstraction *, const WireGuardConfig &) override
    {
        m_calls->append("wireguard config");
        return {};
    }
    QSharedPointer<VpnInterface> createNullInterface() override
    {
        return QSharedPointer<NullVpnInterface>::create();
    }
    QSharedPointer<DnsManager> createDnsManager() override
    {
        // Checked on each call, so a test can switch it between two calls; the throw leaves no
        // entry.
        if (resolvectlMissing)
            throw ResolveCtlNotFound();
        // The manager gets its own copy of the servers, so later changes to the field reach only
        // managers created afterwards.
        return QSharedPointer<RecordingDnsManager>::create(m_calls, servers);
    }
    bool hasWireGuardTool() override { return wireGuardTool; }
    void deleteWireGuardInterface(const QString &name) override
    {
        m_calls->append("delete " + name);
    }
    void removeLeftoverOutsideDnsBlocker() override { m_calls->append("leftovers"); }
    void removeLeftoverLanBlocker() override { m_calls->append("lan leftovers"); }

    bool resolvectlMissing = false;
    bool wireGuardTool = true;
    QList<QHostAddress> servers;

private:
    QStringList *m_calls;
};
