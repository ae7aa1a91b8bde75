/*
 * Compares an interface's name servers with an expected list on each timer tick and hands that
 * list to the executer when they differ. guard sets the interface and list that the check and the
 * reapplying share; stopGuarding clears them while the timer keeps running.
 */
#include "protection/DnsGuard.h"

#include "os/OsAbstraction.h"
#include "protection/DnsExecuter.h"
#include "protection/NullVpnInterface.h"

#include <QDebug>

namespace {

QString shown(const QStringList &servers)
{
    return servers.isEmpty() ? QStringLiteral("unspecified")
                             : QLatin1Char('"') + servers.join(QLatin1Char(',')) + QLatin1Char('"');
}

} // namespace

// The executer and os are not owned and must outlive the guard.
DnsGuard::DnsGuard(DnsExecuter *executer, OsAbstraction *os, int intervalMs)
    : m_executer(executer), m_os(os), m_interface(new NullVpnInterface)
{
    connect(&m_timer, &QTimer::timeout, this, &DnsGuard::checkNameServers);
    m_timer.start(intervalMs);
}

void DnsGuard::guard(QSharedPointer<VpnInterface> vpnInterface, const QStringList &expected)
{
    m_interface = vpnInterface;
    m_expected = expected;
}

void DnsGuard::stopGuarding()
{
    // The next tick still calls interfaceName on this object, so the pointer may not become null.
    m_interface.reset(new NullVpnInterface);
    m_expected.clear();
}

void DnsGuard::checkNameServers()
{
    QStringList current;
    for (const QHostAddress &address :
        m_os->getNameServersOfInterface(m_interface->interfaceName()))
        current.append(address.toString());
    qDebug().noquote() << "Current DNS values should be: " + shown(m_expected);
    qDebug().noquote() << "Current DNS values are: " + QLatin1Char('"')
            + current.join(QLatin1Char(',')) + QLatin1Char('"');
    // Without this return an idle guard would answer any server found by applying an empty list.
    if (m_expected.isEmpty())
        return;
    if (current != m_expected) {
        qWarning() << "Warning: DNS values are not what they should be!";
        reapplyNameServers();
    }
}

void DnsGuard::reapplyNameServers()
{
    qDebug().noquote() << "Set DNS values to: " + shown(m_expected);
    m_executer->execute(m_interface, m_expected);
}
