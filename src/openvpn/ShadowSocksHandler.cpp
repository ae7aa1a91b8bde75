/*
 * Runs ss-local as a child program and points OpenVPN at it as a SOCKS proxy on the local port.
 * The first hold takes a lock, then fills the server, port, method, password and timeout fields
 * from the VPN server's ShadowSocks settings or from a stealth proxy, whose host name may first
 * need an asynchronous look-up. Both paths meet in startShadowSocks(), which writes the fields to
 * a temporary file and starts the program. processLine() then waits for the line that says it
 * listens. Later holds renew the route or, in server mode, restart ss-local for a changed server.
 */
#include "openvpn/ShadowSocksHandler.h"

#include "base/InstalledFiles.h"
#include "events/AbstractVpnCommand.h"
#include "events/Hold.h"
#include "os/OsAbstraction.h"
#include "protection/IpPoolList.h"
#include "protection/UnboundDnsLookup.h"
#include "protection/VpnInterface.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/StealthProxyList.h"
#include "settings/BackendSettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

// The temporary file object made here has no file behind it yet: QTemporaryFile creates one only
// in open(), so nothing lies on the disk before startShadowSocks().
ShadowSocksHandler::ShadowSocksHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, VpnFrontend &frontend, IpPoolList &pools,
    VpnStateTracker &tracker, bool stealth, const QString &applicationDirectory)
    : ObfuscationTunnelHandler(
        { QStringLiteral("ShadowSocks"), QStringLiteral("ShadowSock: "),
            QStringLiteral("Error while starting Stealth Proxy"), QStringLiteral("HoldLock") },
        os, std::move(interface), std::move(parameters), pools, frontend, tracker,
        applicationDirectory),
      m_readiness(QStringLiteral("listening at 127\\.0\\.0\\.1:(\\d+)")),
      m_configuration(std::make_unique<QTemporaryFile>()),
      m_stealth(stealth)
{
    qDebug() << "ShadowSocksHandler::ShadowSocksHandler(OsAbstraction&, "
                "QSharedPointer<VpnInterface>, QSharedPointer<ConnectionParameters>, "
                "VpnFrontend&, IpPoolList&, VpnStateTracker&, bool)";
}

ShadowSocksHandler::~ShadowSocksHandler()
{
    qDebug() << "virtual ShadowSocksHandler::~ShadowSocksHandler()";
    // A look-up in flight reports its cancellation while it goes.
    if (m_lookup)
        m_lookup->disconnect(this);
    // The look-up goes before the routes its queries travel over. The flag below is still set only
    // if hostnameLookedUp() has not run since the look-up began, so the routes are taken back
    // once.
    m_lookup.reset();
    if (m_dnsRoutesProtected)
        m_os.removeRoutesToDns();
}

// Ports and timeout go in as JSON numbers, so local port 1080 becomes "local_port": 1080.
// QJsonDocument escapes quotes and backslashes, so a password may contain them. A null server
// gives an empty string.
QByteArray ShadowSocksHandler::configuration(int localPort, const QString &method,
    const QString &password, const QHostAddress &server, int serverPort, int timeout)
{
    // QJsonObject keeps its members in key order, which is the order ss-local
    // has always been given.
    const QJsonObject object { { QStringLiteral("fast_open"), false },
        { QStringLiteral("local_address"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("local_port"), localPort }, { QStringLiteral("method"), method },
        { QStringLiteral("password"), password },
        { QStringLiteral("server"), server.isNull() ? QString() : server.toString() },
        { QStringLiteral("server_port"), serverPort }, { QStringLiteral("timeout"), timeout },
        { QStringLiteral("workers"), 1 } };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The first match in list order wins. With the proxies a, b and c, the id b gives b, while the id
// d, which is not in the list, gives a.
std::optional<StealthProxy> ShadowSocksHandler::selectStealthProxy(
    const QList<StealthProxy> &proxies, const QString &id)
{
    if (proxies.isEmpty()) {
        qDebug() << "ShadowSock: "
                 << "List of stealth proxies is empty!";
        return std::nullopt;
    }
    for (const StealthProxy &proxy : proxies) {
        if (proxy.id() == id)
            return proxy;
    }
    return proxies.first();
}

// The port given here must be the one startShadowSocks() writes to the configuration, or OpenVPN
// would try a port where ss-local does not listen.
void ShadowSocksHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    qDebug() << "virtual void ShadowSocksHandler::onOpenVpnPrepareArguments(AbstractVpnCommand&)";
    command.setSocksProxy(QStringLiteral("127.0.0.1"), QString::number(m_localPort));
    // The first hold sets up ss-local and the host and port it reaches, which
    // the guard made at the remote lets through (and a stealth proxy's name
    // is looked up there while look-ups may pass): the remote comes after it.
    command.answerRemoteAfterHold();
}

// The choice is not stored but worked out on each call, so an answer of looksUpItsProxy() holds
// only while the list and the setting stay the same.
std::optional<StealthProxy> ShadowSocksHandler::chosenStealthProxy()
{
    return selectStealthProxy(readStealthProxies(), BackendSettings().proxyStealthProxyId());
}

bool ShadowSocksHandler::looksUpItsProxy() const
{
    if (!m_stealth)
        return false;
    const std::optional<StealthProxy> proxy = chosenStealthProxy();
    return proxy && proxy->isHostName();
}

void ShadowSocksHandler::onOpenVpnFailedToStart()
{
    qDebug() << "virtual void ShadowSocksHandler::onOpenVpnFailedToStart()";
    abortLock();
    killChild();
    discardConfiguration();
}

// The first hold's lock is taken before either start path runs, because both report their outcome
// through it, and a look-up may finish long after this method has returned.
void ShadowSocksHandler::onHold(Hold &hold)
{
    qDebug() << "virtual void ShadowSocksHandler::onHold(Hold&)";
    if (hold.isFirst()) {
        takeLock(hold);
        if (m_stealth)
            startWithStealthProxy();
        else
            startWithServerConfig();
        return;
    }
    // A null address from the pool counts as no change, so ss-local keeps its server. In stealth
    // mode m_server is the proxy, not a pool address, so the two are not compared.
    const QHostAddress server = m_pools.getIp();
    if (!m_stealth && !server.isNull() && server != m_server) {
        // The pool moved on after failed reconnects, and the tunnel manager
        // and the guards with it: ss-local follows, or it would keep a
        // server the guards no longer let through.
        qDebug() << "ShadowSock: "
                 << "Server changed from" << m_server.toString() << "to" << server.toString()
                 << ", restarting";
        killChild();
        takeLock(hold);
        // Must come before startWithServerConfig(), which overwrites m_server with the new
        // address.
        releaseServerRoute();
        startWithServerConfig();
        return;
    }
    // OpenVPN restarted: the route follows the current default gateway.
    qDebug() << "ShadowSock: "
             << "Protecting route to" << m_server.toString();
    reprotectServerRoute();
}

// Aborting the lock also settles a look-up still in flight: hostnameLookedUp() then finds no lock
// and does not start ss-local for a tunnel that has ended.
void ShadowSocksHandler::onOpenVpnTerminated()
{
    qDebug() << "virtual void ShadowSocksHandler::onOpenVpnTerminated()";
    abortLock();
    killChild();
    releaseServerRoute();
    discardConfiguration();
}

// Both checks come before the fields are changed, so a failed check leaves them as they were. The
// second one also guards first(), which needs a non-empty list.
void ShadowSocksHandler::startWithServerConfig()
{
    const KelvoranServerSite site = m_parameters->serverSite();
    if (!site.hasShadowSocks()) {
        qWarning() << "ShadowSock: "
                   << "Misconfiguration: current server does not support ShadowSocks - "
                      "aborting...";
        abortLock();
        return;
    }
    const int port = m_parameters->shadowSocksPort();
    const QList<ShadowSocksConfig> configs = site.shadowSocksConfigs(port);
    if (configs.isEmpty()) {
        qWarning() << "ShadowSock: "
                   << "Misconfiguration: current server does not support ShadowSocks on port "
                   << port << "- aborting...";
        abortLock();
        return;
    }
    m_server = m_pools.getIp();
    m_serverPort = quint16(configs.first().serverPort());
    m_password = configs.first().password();
    m_method = configs.first().method();
    m_timeout = configs.first().timeout();
    // The route must stand before ss-local connects to the server, or its packets could be drawn
    // into the tunnel they carry.
    protectServerRoute();
    startShadowSocks();
}

// A proxy given by address goes straight on to startShadowSocks(). One with a host name leaves
// this method with the lock still held and continues in hostnameLookedUp().
void ShadowSocksHandler::startWithStealthProxy()
{
    const std::optional<StealthProxy> proxy = chosenStealthProxy();
    if (!proxy) {
        qWarning() << "ShadowSock: "
                   << "Misconfiguration: no StealthProxy found - aborting...";
        abortLock();
        return;
    }
    m_password = proxy->password();
    m_method = proxy->method();
    m_timeout = 300;
    m_serverPort = quint16(proxy->port());
    if (proxy->isHostName()) {
        qDebug() << "ShadowSock: "
                 << "Need to resolve host name" << proxy->hostName();
        m_server.clear();
        // The network is locked by now: the look-up goes to the name servers
        // directly, past the system resolver, over routes kept outside it.
        m_os.protectRoutesToDns();
        // Tells hostnameLookedUp() and the destructor that there are routes to take back.
        m_dnsRoutesProtected = true;
        m_lookup = std::make_unique<UnboundDnsLookup>(m_os.getNameServers());
        // Connected before lookup() is called, so the result is not missed however soon it comes.
        connect(m_lookup.get(), &UnboundDnsLookup::finished, this,
            &ShadowSocksHandler::hostnameLookedUp);
        m_lookup->setName(proxy->hostName());
        m_lookup->lookup();
        return;
    }
    m_server = proxy->address();
    // The guards made at CONNECTED must let ss-local reach the proxy.
    m_interface->addAllowedHost(m_server);
    protectServerRoute();
    startShadowSocks();
}

// The routes to the name servers are given back first, so the early returns below leave none
// behind. An address is used only after cancellation, a lost lock, an error and an empty answer
// are ruled out.
void ShadowSocksHandler::hostnameLookedUp()
{
    if (m_dnsRoutesProtected) {
        m_os.removeRoutesToDns();
        m_dnsRoutesProtected = false;
    }
    const Unbound::Error error = m_lookup->error();
    const QList<QHostAddress> addresses = m_lookup->hostAddresses();
    if (error == Unbound::ERROR_OPERATION_CANCELLED)
        return;
    // The lock can be aborted while the look-up runs, for example by onOpenVpnTerminated().
    // Starting ss-local then would leave a program that no hold waits for.
    if (!hasLock()) {
        qDebug() << "ShadowSock: "
                 << "DNS lookup returned with success, but hold lock has vanished...";
        return;
    }
    if (error != Unbound::ERROR_NONE) {
        qDebug() << "ShadowSock: "
                 << "DNS lookup returned with error " << int(error) << ", aborting hold";
        fail(QStringLiteral("Stealth Proxy can't resolve stealth proxy. DNS request failed."),
            m_lookup->failureReason());
        return;
    }
    // A name can exist without any address, which is no error to the resolver, and first() below
    // needs at least one entry.
    if (addresses.isEmpty()) {
        qDebug() << "ShadowSock: "
                 << "DNS lookup returned with success, but no address returned, aborting hold";
        abortLock();
        return;
    }
    qDebug() << "ShadowSock: "
             << "DNS lookup returned with success";
    // Only the first address is used. From here the steps are those of a proxy given by address.
    m_server = addresses.first();
    m_interface->addAllowedHost(m_server);
    protectServerRoute();
    startShadowSocks();
}

// Both start paths end here, once the fields are filled and the route is protected. A successful
// start does not yet finish the hold: that waits until processLine() sees ss-local listening.
void ShadowSocksHandler::startShadowSocks()
{
    qDebug() << "void ShadowSocksHandler::startShadowSocks()";
    // QTemporaryFile makes the file owner-only.
    if (!m_configuration->open()) {
        qDebug() << "Error opening ShadowSocks config file: " << m_configuration->error()
                 << "Can't create ShadowSocks config file. Bailing out...";
        fail(QStringLiteral("Error while starting Stealth Proxy"),
            QStringLiteral("ShadowSocks config file could not be created."));
        return;
    }
    const QByteArray content
        = configuration(m_localPort, m_method, m_password, m_server, m_serverPort, m_timeout);
    // Writes are buffered, so a full disk may show only at the flush. Without it, ss-local could
    // be started on a truncated file.
    if (m_configuration->write(content) != content.size() || !m_configuration->flush()) {
        qDebug() << "Error opening ShadowSocks config file: " << m_configuration->error()
                 << "Can't create ShadowSocks config file. Bailing out...";
        discardConfiguration();
        fail(QStringLiteral("Error while starting Stealth Proxy"),
            QStringLiteral("ShadowSocks config file could not be created."));
        return;
    }
    // Closing keeps the file and its name: QTemporaryFile removes it only when the object is
    // destroyed, so ss-local can open it by path.
    m_configuration->close();
    m_interface->setTunnelPort(m_serverPort);
    if (!startChild(applicationDirectory() + '/' + QLatin1String(InstalledFiles::ssLocal),
            { QStringLiteral("-c"), m_configuration->fileName() })) {
        qDebug() << "Can't start ShadowSocks.";
        discardConfiguration();
        fail(QStringLiteral("Error while starting Stealth Proxy"),
            QStringLiteral("ss-local could not be started"));
    }
}

void ShadowSocksHandler::processLine(const QByteArray &line)
{
    const QString text = QString::fromUtf8(line);
    if (text.startsWith(QLatin1String("TCP server listen failed."))) {
        // Its end follows and aborts the hold.
        qDebug() << "ShadowSocks could not bind listening port. Bailing out...";
    } else if (text.contains(QLatin1String("error while loading shared libraries"))) {
        discardConfiguration();
        fail(QStringLiteral("Error while starting Stealth Proxy"),
            QStringLiteral("Shared libraries are missing"));
    } else if (m_readiness.indexIn(text) >= 0) {
        qDebug() << "ShadowSocks started successfully and is listening at TCP port " << m_localPort;
        // ss-local has read its configuration by the time it listens, so the password need not
        // stay on the disk any longer.
        discardConfiguration();
        childReady();
    }
}

// Covers an ss-local that ends before it listens, when the file is still there. After readiness
// the file is already gone, and discarding again does no harm.
void ShadowSocksHandler::onProgramFinished()
{
    ObfuscationTunnelHandler::onProgramFinished();
    discardConfiguration();
}

// Replacing the object destroys the old one, which deletes its file. The new one has no file until
// open(), so this may be called at any time and repeatedly, and m_configuration is never left
// null.
void ShadowSocksHandler::discardConfiguration()
{
    m_configuration = std::make_unique<QTemporaryFile>();
}

// Server mode, by the final false. The deleteLater deleter postpones destruction to the event
// loop, so the last reference may be dropped while one of the handler's own methods is still
// running.
QSharedPointer<OpenVpnLifeCycleHandler> makeShadowSocksHandler(OsAbstraction &os,
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters,
    VpnFrontend &frontend, IpPoolList &pools, VpnStateTracker &tracker)
{
    return QSharedPointer<ShadowSocksHandler>(
        new ShadowSocksHandler(
            os, std::move(interface), std::move(parameters), frontend, pools, tracker, false),
        &QObject::deleteLater);
}

// Stealth mode, by the final true; otherwise built and released like the server mode handler.
QSharedPointer<OpenVpnLifeCycleHandler> makeStealthProxyShadowSocksHandler(OsAbstraction &os,
    QSharedPointer<VpnInterface> interface, QSharedPointer<ConnectionParameters> parameters,
    VpnFrontend &frontend, IpPoolList &pools, VpnStateTracker &tracker)
{
    return QSharedPointer<ShadowSocksHandler>(
        new ShadowSocksHandler(
            os, std::move(interface), std::move(parameters), frontend, pools, tracker, true),
        &QObject::deleteLater);
}
