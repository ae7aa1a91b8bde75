#pragma once

#include "protection/DnsExecuter.h"
#include "protection/DnsGuard.h"
#include "protection/NullDnsExecuter.h"

#include <QSharedPointer>
#include <QStringList>

class BackendSettings;
class DnsListEntry;
class OsAbstraction;

// The only way the backend changes the machine's name servers. Each change is
// a named layer ("start", "beforeConnect", "afterConnect"): the DNS manager
// saves the system's state under the layer's name before applying it, and
// popping the layer puts that state back. The layer list is stored in the
// settings after every change, so a later start or the clean-up after a crash
// can pop what a run left behind.
//
// Destroying the stack changes no name servers; its owner pops first.
class DnsStack : public DnsExecuter {
public:
    explicit DnsStack(OsAbstraction *os, int guardIntervalMs = DnsGuard::defaultIntervalMs);

    void push(QSharedPointer<VpnInterface> vpnInterface, const QString &layer,
        const QStringList &nameServers);
    void pushStart(const QStringList &nameServers);
    void pushBeforeConnect(const QStringList &nameServers);
    // Pushes "afterConnect" onto the given VPN interface.
    void execute(
        QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers) override;
    // Pops every layer above the named one and the layer itself.
    void popTo(const QString &layer);
    void popAll();
    // Replaces the in-memory list only: no name servers change, nothing is written.
    void setStack(const QStringList &layers);
    // Carries out the user's permanent choice of system name servers, but
    // only while the stack holds just "start": above it are a connection's
    // layers, which the change would pop while the tunnel still runs. False
    // when refused; nothing has changed then.
    bool setSystemNameServers(BackendSettings &settings, const DnsListEntry &entry);
    bool setSystemNameServersTo(BackendSettings &settings, const QStringList &nameServers);
    bool restoreSystemDHCPNameServer(BackendSettings &settings);

private:
    bool isOnlyStart(const char *operation) const;
    void storeLayers(const char *afterWhat);

    OsAbstraction *m_os;
    QStringList m_layers;
    NullDnsExecuter m_nullExecuter;
    DnsGuard m_guard;
};

QStringList nameServersForDnsActionOnStart(BackendSettings &settings);
QStringList nameServersForDnsActionBeforeConnect(BackendSettings &settings);
QStringList nameServersForDnsActionAfterConnect(BackendSettings &settings);
