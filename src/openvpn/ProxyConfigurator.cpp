/*
 * Puts the user's proxy on OpenVPN's command line, looking up a host name first. The look-up
 * blocks the caller in a nested event loop, which ends on a result, on the time-out or on
 * abortLookUp(), so other events are handled meanwhile. The address found is stored in the shared
 * CustomProxy, where its other users see it.
 */
#include "openvpn/ProxyConfigurator.h"

#include "events/AbstractVpnCommand.h"
#include "openvpn/CustomProxy.h"
#include "os/OsAbstraction.h"
#include "protection/IpPoolInterface.h"
#include "protection/UnboundDnsLookup.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

ProxyConfigurator::ProxyConfigurator(
    QSharedPointer<CustomProxy> proxy, OsAbstraction &os, int lookupTimeoutMs)
    : m_proxy(std::move(proxy)), m_os(os), m_lookupTimeoutMs(lookupTimeoutMs)
{
}

void ProxyConfigurator::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    if (looksUpItsProxy()) {
        // Set before the look-up, so even a failed one is not repeated at a later start.
        m_lookedUp = true;
        m_proxy->setAddress(lookUp(m_proxy->host()));
    }
    // Without an address the tunnel manager refuses the remote, so the host
    // text never makes OpenVPN resolve it by itself.
    const QHostAddress address = m_proxy->address();
    const QString host = address.isNull() ? m_proxy->host() : address.toString();
    if (m_proxy->protocol() == BackendSettings::SOCKS5)
        command.setSocksProxy(host, m_proxy->port());
    else
        command.setHttpProxy(host, m_proxy->port());
}

bool ProxyConfigurator::looksUpItsProxy() const
{
    return !m_lookedUp && m_proxy->isHostName();
}

void ProxyConfigurator::abortLookUp()
{
    // The pointer is set only while the nested loop runs; at other times this does nothing.
    if (m_lookUpLoop)
        m_lookUpLoop->quit();
}

QHostAddress ProxyConfigurator::lookUp(const QString &name)
{
    qDebug().noquote() << "Looking up the proxy" << name;
    UnboundDnsLookup lookup(m_os.getNameServers());
    lookup.setName(name);
    QEventLoop loop;
    // The look-up may finish inside lookup() itself, before exec(). Quitting a loop that does not
    // run yet has no effect, so without this flag the wait would last until the time-out.
    bool finished = false;
    QObject::connect(&lookup, &UnboundDnsLookup::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Black-hole routes may be in place; the name servers stay reachable by
    // host routes of their own while the name is looked up.
    m_os.protectRoutesToDns();
    lookup.lookup();
    if (!finished) {
        timeout.start(m_lookupTimeoutMs);
        m_lookUpLoop = &loop;
        loop.exec();
        m_lookUpLoop = nullptr;
    }
    if (!finished) {
        // A single-shot timer is inactive once it has fired, so one still active means that
        // abortLookUp() ended the loop.
        if (timeout.isActive())
            qDebug() << "The proxy's look-up was aborted";
        else
            qWarning().noquote() << "The proxy's look-up took longer than" << m_lookupTimeoutMs
                                 << "ms";
        lookup.abort();
    }
    // Reached on success, failure, abort and time-out alike, so the routes added above do not
    // outlive the look-up.
    m_os.removeRoutesToDns();
    if (lookup.error() == Unbound::ERROR_NONE) {
        for (const QHostAddress &address : lookup.hostAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && isUsableIpAddress(address)) {
                qDebug().noquote() << "Proxy" << name << "is" << address.toString();
                return address;
            }
        }
    }
    qWarning().noquote() << "No address found for the proxy" << name << lookup.errorString();
    return QHostAddress();
}
