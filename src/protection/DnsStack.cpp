/*
 * Keeps an ordered list of name-server layers and drives the OS layer, the stored record and the
 * guard from it. A push first pops a layer of the same name with those above it, then saves,
 * records and applies; a pop restores from the top down, stops the guard and rewrites the record.
 * The permanent changes empty the stack, alter the system and push a new "start" layer over the
 * result.
 */
#include "protection/DnsStack.h"

#include "os/OsAbstraction.h"
#include "protection/NullVpnInterface.h"
#include "protection/SavedDnsLayers.h"
#include "protection/SavedDnsManager.h"
#include "settings/BackendSettings.h"
#include "settings/DnsListEntry.h"

#include <QDebug>

namespace {

// These names also go into the stored record and key the saved states, so a renamed layer would no
// longer match what an earlier run left behind.
const QString startLayer = QStringLiteral("start");
const QString beforeConnectLayer = QStringLiteral("beforeConnect");
const QString afterConnectLayer = QStringLiteral("afterConnect");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// m_nullExecuter is declared ahead of m_guard, so it exists when its address is handed over and
// outlives the guard.
DnsStack::DnsStack(OsAbstraction *os, int guardIntervalMs)
    : m_os(os), m_guard(&m_nullExecuter, os, guardIntervalMs)
{
}

bool DnsStack::push(
    QSharedPointer<VpnInterface> vpnInterface, const QString &layer, const QStringList &nameServers)
{
    // Keeps a repeated push from stacking on itself: with start, beforeConnect and afterConnect in
    // place, pushing beforeConnect restores afterConnect, then beforeConnect, and leaves start.
    popTo(layer);
    // Saved, recorded, changed, in this order: a layer on record always has
    // its own saved state, also when a crash comes between two of the steps
    // (a layer recorded before its save would restore an earlier run's state,
    // or none), and a change is never left unrecorded.
    QString problem;
    // The manager that saved them puts them back, in the clean-up too.
    if (!m_os->saveNameServers(layer, &problem)
        || !SavedDnsManager::write(BackendSettings().dnsManagerPreference(), &problem)) {
        refuse(layer, problem);
        return false;
    }
    m_layers.append(layer);
    if (!storeLayers("Push", &problem)) {
        // No name servers have been set for the layer yet, so taking it off the list is all there
        // is to undo here.
        m_layers.removeLast();
        refuse(layer, problem);
        return false;
    }
    // These two layers come without a tunnel, so the interfaces that are up get the servers and
    // guarding ends. For another name vpnInterface is used and guarded, so it must not be null.
    if (layer == startLayer || layer == beforeConnectLayer) {
        m_os->setNameServersToUpInterfaces(layer, nameServers);
        m_guard.stopGuarding();
    } else {
        vpnInterface->setNameServers(layer, nameServers);
        m_guard.guard(vpnInterface, nameServers);
    }
    return true;
}

bool DnsStack::pushStart(const QStringList &nameServers)
{
    return push(QSharedPointer<VpnInterface>(new NullVpnInterface), startLayer, nameServers);
}

bool DnsStack::pushBeforeConnect(const QStringList &nameServers)
{
    return push(
        QSharedPointer<VpnInterface>(new NullVpnInterface), beforeConnectLayer, nameServers);
}

bool DnsStack::pushAfterConnect(
    QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers)
{
    return push(vpnInterface, afterConnectLayer, nameServers);
}

void DnsStack::execute(QSharedPointer<VpnInterface> vpnInterface, const QStringList &nameServers)
{
    pushAfterConnect(vpnInterface, nameServers);
}

void DnsStack::popTo(const QString &layer)
{
    if (m_layers.isEmpty()) {
        qDebug() << "DnsStack empty!";
        return;
    }
    if (!m_layers.contains(layer)) {
        qDebug().noquote() << "DnsStack does not contain " + quoted(layer);
        return;
    }
    // Top first, because each state was saved while the layers below were in force: undoing
    // afterConnect brings back what beforeConnect had set, and only the next step undoes that.
    while (!m_layers.isEmpty()) {
        const QString top = m_layers.last();
        m_os->restoreNameServers(top);
        m_layers.removeLast();
        if (top == layer) {
            qDebug().noquote() << quoted(layer) + " found in DnsStack!";
            break;
        }
    }
    m_guard.stopGuarding();
    storeLayers("PopTo");
}

void DnsStack::popAll()
{
    if (m_layers.isEmpty()) {
        qDebug() << "DnsStack empty!";
        return;
    }
    while (!m_layers.isEmpty()) {
        m_os->restoreNameServers(m_layers.last());
        m_layers.removeLast();
    }
    m_guard.stopGuarding();
    storeLayers("PopAll");
}

void DnsStack::setStack(const QStringList &layers)
{
    // popTo() and popAll() go by this list alone, so layers set here can be popped without having
    // been pushed by this object.
    m_layers = layers;
}

bool DnsStack::setSystemNameServers(BackendSettings &settings, const DnsListEntry &entry)
{
    if (entry == DnsListEntry::automaticDhcp())
        return restoreSystemDHCPNameServer(settings);
    // Null addresses are left out, so a missing first one moves the second to the front.
    QStringList nameServers;
    if (!entry.dns1().isNull())
        nameServers.append(entry.dns1().toString());
    if (!entry.dns2().isNull())
        nameServers.append(entry.dns2().toString());
    return setSystemNameServersTo(settings, nameServers);
}

bool DnsStack::setSystemNameServersTo(BackendSettings &settings, const QStringList &nameServers)
{
    qDebug().nospace() << "Setting System NameServers to: " << nameServers;
    if (!holdsNoConnection("setSystemNameServersTo"))
        return false;
    // The old "start" state must be restored before the change; popped later, it would put the
    // previous servers back over the user's choice. The new "start" layer then saves the changed
    // state.
    popAll();
    m_os->setSystemNameServers(nameServers);
    pushStart(nameServersForDnsActionOnStart(settings));
    return true;
}

bool DnsStack::restoreSystemDHCPNameServer(BackendSettings &settings)
{
    qDebug() << "Restoring System NameServers to DHCP";
    if (!holdsNoConnection("restoreSystemDHCPNameServer"))
        return false;
    popAll();
    m_os->restoreSystemDHCPNameServer();
    pushStart(nameServersForDnsActionOnStart(settings));
    return true;
}

bool DnsStack::holdsNoConnection(const char *operation) const
{
    // Empty too when "start" could not be kept.
    if (m_layers.isEmpty() || m_layers == QStringList { startLayer })
        return true;
    qWarning().nospace() << "Warning, unexpected stackList: " << m_layers;
    qWarning().noquote() << QStringLiteral(
        "The option %1 should be used only when the dnsstack is on start")
                                .arg(QLatin1String(operation));
    qWarning() << "The system name servers are left as they are";
    return false;
}

bool DnsStack::storeLayers(const char *afterWhat, QString *problem)
{
    // The whole list is written each time, also when a pop has emptied it, so that the record does
    // not go on naming layers already restored.
    const bool stored = SavedDnsLayers::write(m_layers, problem);
    // What the record holds is logged, not the list in memory.
    qDebug().nospace() << "Current Dns stack list after " << afterWhat << ": "
                       << SavedDnsLayers::read();
    return stored;
}

void DnsStack::refuse(const QString &layer, const QString &problem)
{
    const QString reason
        = QStringLiteral("could not keep a copy of the system's name-server settings: ") + problem;
    qWarning().noquote() << "DnsStack: " + quoted(layer) + " is not pushed and changes nothing, "
            + reason;
    emit m_os->errorMessage(QStringLiteral("Could not set NameServers"), reason);
}

QStringList nameServersForDnsActionOnStart(BackendSettings &settings)
{
    return settings.dnsActionOnStart().nameServers();
}

QStringList nameServersForDnsActionBeforeConnect(BackendSettings &settings)
{
    return settings.dnsActionBeforeConnect().nameServers();
}

QStringList nameServersForDnsActionAfterConnect(BackendSettings &settings)
{
    return settings.dnsActionAfterConnect().nameServers();
}
