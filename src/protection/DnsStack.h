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
// A layer whose saved state or whose place on the list cannot be kept is not
// pushed and changes nothing: nothing could put the machine back after it.
// The push then reports why through the OS layer's errorMessage and answers
// false; the caller decides what else stops.
//
// Destroying the stack changes no name servers; its owner pops first.
class DnsStack : public DnsExecuter {
public:
    explicit DnsStack(OsAbstraction *os, int guardIntervalMs = DnsGuard::defaultIntervalMs);

    // False when the layer was refused (after popping the layer and those
    // above it, as every push does).
    bool push(QSharedPointer<VpnInterface> vpnInterface, const QString &layer,
        const QStringList &nameServers);
    bool pushStart(const QStringList &nameServers);
    bool pushBeforeConnect(const QStringList &nameServers);
    bool pushAfterConnect(
        QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers);
    // pushAfterConnect, for the guard's executer.
    void execute(
        QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers) override;
    // Pops every layer above the named one and the layer itself.
    void popTo(const QString &layer);
    void popAll();
    // Replaces the in-memory list only: no name servers change, nothing is written.
    void setStack(const QStringList &layers);
    // Carries out the user's permanent choice of system name servers, but
    // only while the stack holds just "start", or nothing: above it are a
    // connection's layers, which the change would pop while the tunnel still
    // runs. False when refused; nothing has changed then. A new "start" layer
    // that cannot be pushed after the change is reported by the push; the
    // change stays.
    bool setSystemNameServers(BackendSettings &settings, const DnsListEntry &entry);
    bool setSystemNameServersTo(BackendSettings &settings, const QStringList &nameServers);
    bool restoreSystemDHCPNameServer(BackendSettings &settings);

private:
    bool holdsNoConnection(const char *operation) const;
    bool storeLayers(const char *afterWhat, QString *problem = nullptr);
    void refuse(const QString &layer, const QString &problem);

    OsAbstraction *m_os;
    QStringList m_layers;
    NullDnsExecuter m_nullExecuter;
    DnsGuard m_guard;
};

QStringList nameServersForDnsActionOnStart(BackendSettings &settings);
QStringList nameServersForDnsActionBeforeConnect(BackendSettings &settings);
QStringList nameServersForDnsActionAfterConnect(BackendSettings &settings);
