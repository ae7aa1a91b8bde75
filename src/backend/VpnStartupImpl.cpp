/*
 * Carries one connection attempt from the request to a started tunnel, or to an aborted process
 * that holds the reason. start() takes its steps in sequence and leaves at the first that fails;
 * guard, routes and interface sit in local shared pointers, so an early exit drops its hold on
 * them, while success passes them on. An abort comes in while events are pumped, stays in
 * m_aborted and takes effect at the next test. The wait for a WireGuard key can replace the site
 * inside m_parameters, so later steps read the site from there again.
 */
#include "backend/VpnStartupImpl.h"

#include "backend/AbortedVpnProcess.h"
#include "backend/StartedVpnProcess.h"
#include "backend/allServerSiteDetailsLists.h"
#include "events/AbstractManagementSocket.h"
#include "events/HandlerList.h"
#include "events/VpnStartupSupport.h"
#include "events/VpnStateTracker.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "model/TunnelType.h"
#include "openvpn/AdvertisementsLoaderHandler.h"
#include "openvpn/AppKillSwitchHandler.h"
#include "openvpn/BindIpv6Handler.h"
#include "openvpn/ConnectionTimerHandler.h"
#include "openvpn/CredentialsHandler.h"
#include "openvpn/DedicatedIpHandler.h"
#include "openvpn/DnsHandler.h"
#include "openvpn/FireWallHandler.h"
#include "openvpn/FireWallWarningHandler.h"
#include "openvpn/LegacySignalsHandler.h"
#include "openvpn/LifeCycleClientHandler.h"
#include "openvpn/LocalDnsJsonRefreshHandler.h"
#include "openvpn/NoTunnelHandler.h"
#include "openvpn/OnVpnTerminatedHandler.h"
#include "openvpn/PinnedIPHandler.h"
#include "openvpn/ProxyConfigurator.h"
#include "openvpn/STunnelHandler.h"
#include "openvpn/ScrambleHandler.h"
#include "openvpn/ShadowSocksHandler.h"
#include "openvpn/WhatIsMyIpHandler.h"
#include "openvpn/WsTunnelHandler.h"
#include "os/BlackHoleRouteManager.h"
#include "os/OsAbstraction.h"
#include "os/executeFireAndForget.h"
#include "protection/DnsStack.h"
#include "protection/IpPoolList.h"
#include "protection/LanBlokerAbstract.h"
#include "protection/VpnInterface.h"
#include "protection/makeIpPoolList.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/StealthProxyList.h"
#include "settings/BackendSettings.h"
#include "web/SecureNetworkAccessManager.h"
#include "web/WhatIsMyIp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <exception>

namespace {

const QString abortedByUser = QStringLiteral("Aborted by the user.");

// Translates the route manager's step states into those the frontends get. Failed leaves the
// switch and shares the final return with any value outside the enumeration, so an unknown state
// is reported as a failure and not as progress.
ProgressState progressStateOf(BlackHoleRouteStepState state)
{
    switch (state) {
    case BlackHoleRouteStepState::Ongoing:
        return ProgressState::ONGOING;
    case BlackHoleRouteStepState::Success:
        return ProgressState::SUCCESS;
    case BlackHoleRouteStepState::Failed:
        break;
    }
    return ProgressState::FAILED;
}

} // namespace

// The references and the network manager are kept, not copied, so they must outlive this object.
// The key requester starts as the one for the key service and stays until
// setWireGuardKeyRequester() replaces it.
VpnStartupImpl::VpnStartupImpl(BackendSettings &settings,
    const QSharedPointer<ConnectionParameters> &parameters,
    SecureNetworkAccessManager *networkAccessManager, VpnFrontend &frontend,
    VpnStateTracker &stateTracker, OsAbstraction &os, DnsStack &dnsStack, IpPoolList &pools,
    const QSharedPointer<OpenVpnLifeCycleHandler> &runModeHandlers,
    const QSharedPointer<OnVpnTerminatedHandler> &terminationHandler,
    const StartupWaitTiming &timing)
    : VpnStartup(parameters),
      m_settings(settings),
      m_networkAccessManager(networkAccessManager),
      m_frontend(frontend),
      m_stateTracker(stateTracker),
      m_os(os),
      m_dnsStack(dnsStack),
      m_pools(pools),
      m_runModeHandlers(runModeHandlers),
      m_terminationHandler(terminationHandler),
      m_timing(timing),
      m_keyRequester(keyServiceRequester(networkAccessManager, &os))
{
}

// Has to be called before start() to matter for that attempt, since the key wait calls the
// requester as soon as it begins.
void VpnStartupImpl::setWireGuardKeyRequester(const WireGuardKeyRequester &requester)
{
    m_keyRequester = requester;
}

QSharedPointer<VpnProcess> VpnStartupImpl::start(Credentials &credentials,
    BlackHoleRouteManager &blackHoleRoutes, ConnectedState &connectedState,
    LifeCycleClient &versionClient, WebConfigSource &configSource, WhatIsMyIp &publicIp,
    const ErrorSender &errorSender)
{
    // An attempt begins with clean flags, so an abort or skip asked for before this call does not
    // count. The site lists are dropped too, so that an aborted outcome does not show those of an
    // earlier attempt.
    m_aborted = false;
    m_skipped = false;
    m_serverSites.reset();
    QSharedPointer<VpnStartupSupport> support;
    QString supportFailure;
    try {
        // A failure is only noted here and acted on further down, so that the INIT progress and
        // the reset of connectedState happen on this path as well.
        support = m_parameters->createStartupSupport(&m_os);
    } catch (const std::exception &exception) {
        qWarning() << "No start-up support:" << exception.what();
        supportFailure = QStringLiteral("The connection could not be prepared.");
    }

    sendProgress(QStringLiteral("INIT_CONNECTION"), ProgressState::INIT);
    connectedState.reset();
    if (!supportFailure.isEmpty())
        return abortedOutcome(blackHoleRoutes, ResultType::ABORTED, supportFailure, 0);
    // A null support without an exception means that the tunnel type cannot be used here, which
    // gets its own message naming the type.
    if (!support) {
        // Nothing was touched yet, so there is nothing to take back.
        const QString message
            = QStringLiteral("%1 tunnels are not available in this build. Please choose another "
                             "tunnel type.")
                  .arg(m_parameters->tunnelType()->name());
        qWarning().noquote() << message;
        return abortedOutcome(blackHoleRoutes, ResultType::ABORTED, message, 0);
    }

    // Before anything of the attempt leaves the machine: from here on only its
    // own look-ups pass outside the tunnel.
    QSharedPointer<LanBlokerAbstract> attemptGuard;
    // The guard lives in a local pointer: each early return below lets go of it, and an attempt
    // that gets as far as the tunnel passes it to the firewall handler. It may be null even with
    // blocking switched on.
    if (m_settings.firewallBlocking())
        attemptGuard = armAttemptGuard();

    sendProgress(QStringLiteral("PRELIMINARY_CHECKS"), ProgressState::ONGOING);
    m_os.tapTunChanged();
    // Any bit set ends the attempt. This is the one exit with TRY_AGAIN, and it carries the flags
    // so that the receiver can tell which checks failed. The IP pools are still untouched, so
    // abortedOutcome() is called without clearing them.
    if (const quint8 flags = preliminaryChecks(*support)) {
        sendProgress(QStringLiteral("PRELIMINARY_CHECKS"), ProgressState::FAILED);
        return abortedOutcome(blackHoleRoutes, ResultType::TRY_AGAIN,
            QStringLiteral("Preliminary checks failed!"), flags);
    }
    sendProgress(QStringLiteral("PRELIMINARY_CHECKS"), ProgressState::SUCCESS);

    // Parameters around a site the catalogue lacks, or a choice the site does
    // not offer, would only fail inside the tunnel program much later.
    const QString problem = parametersProblem();
    if (!problem.isEmpty()) {
        qWarning().noquote() << problem;
        return abortAfterChecks(blackHoleRoutes, problem);
    }

    // The route installation keeps its progress function until the routes go,
    // which may be long after this object: it holds only the engine and the
    // attempt's parameters.
    VpnStateTracker &tracker = m_stateTracker;
    const QSharedPointer<ConnectionParameters> parameters = m_parameters;
    // Routes come before the waits, so that the look-ups already run with them in place. The
    // callback captures the tracker by reference and must not capture this, because it can be
    // called after the start-up object is gone.
    const QSharedPointer<BlackHoleRoute> route = blackHoleRoutes.acquireRoute(
        m_settings.manageRoutesInHouse(), m_settings.preventIpv6Leak(),
        [&tracker, parameters](const QString &stepId, BlackHoleRouteStepState state) {
            tracker.sendStartupProgress(
                VpnStartupProgress(parameters, stepId, progressStateOf(state)));
        });
    if (!route->isActive()) {
        // Connecting unprotected would let traffic out while the tunnel is
        // built; the half that was laid goes with the route object.
        const QString message = QStringLiteral(
            "The network could not be protected while connecting: the black-hole routes could "
            "not be set.");
        qWarning().noquote() << message;
        return abortAfterChecks(blackHoleRoutes, message);
    }

    // Read once and kept, so that an abort from here on reuses these lists in abortedOutcome().
    m_serverSites = allServerSiteDetailsLists();

    // The order matters: the key request and the host name look-up both need a network, so the
    // default route comes first. The key wait may assign a new site record to m_parameters, so it
    // has to finish before the interface, the tunnel and the handlers are made from that record.
    if (!checkDefaultRoute())
        return abortAfterChecks(blackHoleRoutes, abortedByUser);
    if (wantsWireGuardKeyRefresh() && !refreshWireGuardPrivateKeyBeforeConnecting())
        return abortAfterChecks(blackHoleRoutes, abortedByUser);
    if (m_settings.lookupHostnameBeforeConnecting() && !lookupHostnameBeforeConnecting())
        return abortAfterChecks(blackHoleRoutes, abortedByUser);

    const QString prepareStep = m_parameters->prepareStepId();
    sendProgress(prepareStep, ProgressState::ONGOING);
    // Nothing tests m_aborted straight after this call. An abort delivered here stays recorded
    // until the test that follows the last event pump before the tunnel start.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    const QSharedPointer<VpnInterface> interface = support->createVpnInterface(
        m_parameters->serverSite());
    // The support reports failure through an object whose isNull() is true, so the pointer itself
    // must be valid. The frontends get a fatal error here in addition to the aborted outcome.
    if (interface->isNull()) {
        qDebug() << "An error occurred while creating the interface.";
        m_frontend.fatalError(VpnFrontendErrorMessage::createError(m_parameters,
            QStringLiteral("Please retry: It was not possible to set up the VPN interface."),
            QStringLiteral("An error occurred while creating the VPN interface.")));
        return abortAfterChecks(
            blackHoleRoutes, QStringLiteral("It was not possible to set up the VPN interface."));
    }

    publicIp.setServerSite(m_parameters->serverSite());

    // The tunnel receives the list while it is still empty, because the credentials and DNS
    // handlers in turn need the tunnel. Both sides share one list object, and it has to be
    // complete before startVPN().
    const auto handlers = QSharedPointer<HandlerList>::create();
    handlers->clear();
    clearIpPoolList();
    const QSharedPointer<AbstractManagementSocket> tunnel = support->createTunnel(
        interface, m_frontend, m_parameters, handlers, m_networkAccessManager);

    handlers->append(support->createIpPoolHandler(m_pools));
    // Handlers built with deleteLater as their deleter are destroyed by the event loop and not on
    // the spot, so one released from inside its own signal or slot survives until that call has
    // returned.
    handlers->append(
        QSharedPointer<CredentialsHandler>(new CredentialsHandler(m_frontend, interface, *tunnel,
                                               m_parameters, credentials.first, credentials.second),
            &QObject::deleteLater));
    // These are the caller's own strings, passed by reference. They may be emptied only after the
    // handler was built from them; an attempt that ends before this point leaves them as they
    // were.
    credentials.first.clear();
    credentials.second.clear();
    handlers->append(QSharedPointer<LifeCycleClientHandler>::create());
    m_os.registerSigTermHandler(*handlers);
    handlers->append(m_parameters->createCipherHandler(&m_stateTracker));
    handlers->append(QSharedPointer<BindIpv6Handler>::create(m_os));
    handlers->append(QSharedPointer<DnsHandler>::create(
        interface, m_dnsStack, *tunnel, m_settings.blockOutsideDns()));
    const KelvoranServerSite site = m_parameters->serverSite();
    handlers->append(QSharedPointer<PinnedIPHandler>::create(site.serverSiteId(), m_pools));
    if (site.isDedicatedIp())
        handlers->append(QSharedPointer<DedicatedIpHandler>::create(m_pools));
    if (m_settings.terminateProcessesOnDisconnect()) {
        handlers->append(QSharedPointer<AppKillSwitchHandler>(
            new AppKillSwitchHandler(), &QObject::deleteLater));
    }
    handlers->append(QSharedPointer<FireWallWarningHandler>::create(m_frontend, m_parameters));
    handlers->append(
        support->createTunManagerHandler(interface, m_parameters, m_pools, m_frontend));
    // Stays null when blocking is off, and the hand-over of the attempt guard below is then left
    // out. The pointer is kept beside the list because that hand-over needs the concrete type.
    QSharedPointer<FireWallHandler> fireWall;
    if (m_settings.firewallBlocking()) {
        fireWall = QSharedPointer<FireWallHandler>::create(interface, m_parameters);
        handlers->append(fireWall);
    }
    handlers->append(QSharedPointer<ConnectionTimerHandler>::create(connectedState));
    handlers->append(QSharedPointer<WhatIsMyIpHandler>(
        new WhatIsMyIpHandler(m_stateTracker, publicIp), &QObject::deleteLater));
    addTunnelHandler(*handlers, interface);
    support->addStealthProxyHandler(
        *handlers, m_os, interface, m_parameters, m_frontend, m_pools, m_stateTracker);
    support->addProxyHandler(*handlers);
    bool proxyLookUp = false;
    bool stealthProxyLookUp = false;
    // Runs after the tunnel, stealth proxy and proxy handlers were added, since it has to find
    // them in the list. The two flags decide below how long look-ups stay allowed. Handlers
    // appended after this loop are not examined, so one that looks up a proxy has to go in before
    // it.
    for (const QSharedPointer<OpenVpnLifeCycleHandler> &handler : handlers->handlers()) {
        // Its look-up waits inside the tunnel's start, in an event loop of its own.
        if (const auto proxy = handler.dynamicCast<ProxyConfigurator>()) {
            // The lambda owns a share of the handler, so an abort during the tunnel's start cannot
            // reach a destroyed object. Setting m_aborted alone would not end that look-up,
            // because it waits in its own event loop.
            connect(this, &VpnStartup::abortRequested, this, [proxy] { proxy->abortLookUp(); });
            proxyLookUp |= proxy->looksUpItsProxy();
        }
        if (const auto stealth = handler.dynamicCast<ShadowSocksHandler>())
            stealthProxyLookUp |= stealth->looksUpItsProxy();
    }
    handlers->append(QSharedPointer<AdvertisementsLoaderHandler>::create(
        m_networkAccessManager, m_frontend, m_parameters));
    if (m_settings.refreshLocalDnsCache())
        handlers->append(QSharedPointer<LocalDnsJsonRefreshHandler>::create());

    // The pools were cleared before the tunnel was made and are filled here, ahead of the tunnel
    // start. Handlers built above hold a reference to the same object and so see these entries.
    fillIpPoolList();

    handlers->append(QSharedPointer<LegacySignalsHandler>::create(
        m_frontend, m_os, versionClient, configSource, m_parameters, errorSender));
    // The run mode and termination handlers come from the engine, not from this attempt, and close
    // the list. A new handler belongs above them if this order is to stay.
    handlers->append(m_runModeHandlers);
    handlers->append(m_terminationHandler);

    sendProgress(prepareStep, ProgressState::SUCCESS);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // The script is launched ahead of the last abort test, so it can also run for an attempt that
    // is then given up.
    if (m_settings.isBeforeConnectScriptEnabled()) {
        executeFireAndForget(QStringLiteral("Before Connect Script"),
            m_settings.externalScriptTimeout(), m_settings.pathToBeforeConnectScript(),
            errorSender);
    }

    // Last chance to leave without a tunnel. Unlike the two pumps above, this one also delivers
    // user input events. Once the tunnel has been started, an abort has to end it through the
    // tunnel itself.
    QCoreApplication::processEvents();
    if (m_aborted)
        return abortAfterChecks(blackHoleRoutes, abortedByUser);

    if (fireWall) {
        // The look-ups end here, but for a proxy's name, looked up inside the
        // program's start (narrowed once it runs), and the stealth proxy's,
        // looked up in the first hold after it: those stay allowed until the
        // server query.
        const QStringList servers = serverAddresses();
        // The function below may be called after this object is gone, so it takes the engine's OS
        // object by reference, the addresses by value and the start-up through a QPointer, which
        // turns null on deletion.
        OsAbstraction &os = m_os;
        const QPointer<VpnStartupImpl> startup(this);
        std::function<QSharedPointer<LanBlokerAbstract>()> narrowed;
        // With a stealth proxy still to be looked up the function stays empty, so the firewall
        // handler has nothing to build a narrower guard with.
        if (!stealthProxyLookUp) {
            narrowed = [startup, &os, servers]() -> QSharedPointer<LanBlokerAbstract> {
                // An aborted attempt ends with the guard it has, without
                // the firewall work of a new one.
                if (startup && startup->m_aborted)
                    return {};
                // The empty allowance is the narrowing: the servers' addresses still pass, but the
                // name servers and the HTTPS access granted by armAttemptGuard() do not.
                return os.createAttemptGuard(servers, {});
            };
        }
        // The guard has to be handed over before it can be narrowed. With no proxy to look up,
        // both happen here in a row; with an HTTP proxy given by name, the function is stored but
        // not asked for yet, as the name is still to be resolved inside startVPN().
        fireWall->holdAttemptGuard(attemptGuard, narrowed);
        if (!proxyLookUp)
            fireWall->narrowAttemptGuard();
    }

    interface->preStartHook();
    const QString startingStep = m_parameters->startingStepId();
    sendProgress(startingStep, ProgressState::ONGOING);
    tunnel->startVPN();
    // Returning an aborted process would be wrong here, because a tunnel exists. It is told to
    // terminate, and the caller still gets a started process that refers to it.
    if (m_aborted) {
        // The abort came while the start waited (a proxy's look-up): the
        // tunnel it started ends, and its end ends the attempt.
        tunnel->sendSigTerm();
    }
    sendProgress(startingStep, ProgressState::SUCCESS);
    // The local route pointer ends with this call, so the route is handed on together with the
    // tunnel.
    return QSharedPointer<StartedVpnProcess>::create(
        VpnStartupResult(m_parameters, ResultType::RUNNING, QStringLiteral("VPN started"), 0),
        tunnel, route);
}

// Asked for only when firewall blocking is on. It collects what the engine itself must reach
// before the tunnel runs; a null result is passed on without an error, and the attempt continues.
QSharedPointer<LanBlokerAbstract> VpnStartupImpl::armAttemptGuard()
{
    LookUpAllowance lookUps;
    for (const QHostAddress &server : m_os.getNameServers())
        lookUps.nameServers << server.toString();
    // The look-ups inside the tunnel's start ask the name servers chosen for
    // the time before connecting.
    lookUps.nameServers << nameServersForDnsActionBeforeConnect(m_settings);
    // The system's name servers and the chosen ones may overlap, and each should be allowed once.
    lookUps.nameServers.removeDuplicates();
    // The same condition decides later whether the key wait runs, so HTTPS is opened only for
    // attempts that will ask for a key.
    lookUps.https = wantsWireGuardKeyRefresh();
    const QSharedPointer<LanBlokerAbstract> guard
        = m_os.createAttemptGuard(serverAddresses(), lookUps);
    if (guard)
        qDebug() << "Firewall: kill switch armed for the start of the attempt";
    return guard;
}

// QHostAddress does not resolve names, so a host name gives a null address and is left out. One
// literal address plus one host name yields a list of one; names alone yield an empty list.
QStringList VpnStartupImpl::serverAddresses() const
{
    QStringList addresses;
    for (const QString &host : m_parameters->remoteHosts()) {
        if (!QHostAddress(host).isNull())
            addresses << host;
    }
    return addresses;
}

// Each failed check adds its own bit, so a missing routing program and a tun/tap problem are
// reported together in one value. Zero means that no check failed. One setting switches both the
// tun/tap and the WireGuard check.
quint8 VpnStartupImpl::preliminaryChecks(VpnStartupSupport &support)
{
    // Every check runs, whatever the earlier ones found.
    quint8 flags = 0;
    if (m_parameters->needsRoutingProgramCheck() && !m_os.checkRoutingTableManagerProgram())
        flags |= VpnStartupResult::RoutingTableManagerProgramCheckFailed;
    const bool checkTunTap = m_settings.checkTuntapOnConnect();
    if (checkTunTap && support.isTunTapProblemDetected())
        flags |= VpnStartupResult::TunTapProblemDetected;
    if (checkTunTap && support.isWireGuardProblemDetected())
        flags |= VpnStartupResult::WireGuardProblemDetected;
    if (!m_os.hasAccessibilityPermission())
        flags |= VpnStartupResult::MacAccessibilityFailed;
    if (m_settings.firewallBlocking() && m_os.isFirewallAlreadyActive())
        flags |= VpnStartupResult::MacFirewallAlreadyActive;
    return flags;
}

QString VpnStartupImpl::parametersProblem() const
{
    // The null parameters end at the interface step, as they always did.
    if (m_parameters.dynamicCast<NullConnectionParameters>())
        return QString();
    const KelvoranServerSite site = m_parameters->serverSite();
    // A default-constructed site stands for "not found", so its id is the mark to compare with.
    if (site.serverSiteId() == KelvoranServerSite().serverSiteId())
        return QStringLiteral("The chosen server is not in the server list. Please choose another "
                              "server.");
    // Cipher settings are judged for OpenVPN alone; another tunnel type gets past this test
    // whatever they hold.
    if (m_parameters->tunnelType()->name() == TunnelType::openVpn()->name()
        && !m_parameters->cipherSettings().isValid()) {
        return QStringLiteral("The server %1 does not offer the chosen cipher, port or "
                              "authentication. Please choose other connection settings.")
            .arg(site.serverSiteId());
    }
    return QString();
}

void VpnStartupImpl::sendProgress(const QString &stepId, ProgressState state)
{
    sendProgress(VpnStartupProgress(m_parameters, stepId, state));
}

void VpnStartupImpl::sendProgress(const VpnStartupProgress &progress)
{
    m_stateTracker.sendStartupProgress(progress);
}

void VpnStartupImpl::clearIpPoolList()
{
    m_pools.clear();
}

// Appends exactly one handler, and the first matching branch wins. With STunnel mode chosen but
// proxy settings other than DIRECT, the list gets a NoTunnelHandler. Scrambling is considered only
// when none of the three wrapping modes applies.
void VpnStartupImpl::addTunnelHandler(
    HandlerList &handlers, const QSharedPointer<VpnInterface> &interface)
{
    const int mode = m_parameters->secureTunnelMode();
    // Through a proxy OpenVPN reaches no server of its own to wrap.
    if (m_settings.proxySettings() != ProxySettings::DIRECT) {
        handlers.append(QSharedPointer<NoTunnelHandler>::create(m_stateTracker));
    } else if (mode == SecureTunnelSTunnel) {
        handlers.append(QSharedPointer<STunnelHandler>(
            new STunnelHandler(m_os, interface, m_parameters, m_pools, m_frontend, m_stateTracker,
                m_settings.stunnelVersion()),
            &QObject::deleteLater));
    } else if (mode == SecureTunnelShadowSocks) {
        handlers.append(makeShadowSocksHandler(
            m_os, interface, m_parameters, m_frontend, m_pools, m_stateTracker));
    } else if (mode == SecureTunnelWsTunnel) {
        handlers.append(QSharedPointer<WsTunnelHandler>(
            new WsTunnelHandler(m_os, interface, m_parameters, m_pools, m_frontend, m_stateTracker),
            &QObject::deleteLater));
    } else if (m_parameters->cipherSettings().hasScrambleMethod()) {
        // The stock OpenVPN cannot scramble: the relay does it in its place.
        handlers.append(QSharedPointer<ScrambleHandler>(
            new ScrambleHandler(m_os, interface, m_parameters, m_pools, m_frontend, m_stateTracker),
            &QObject::deleteLater));
    } else {
        handlers.append(QSharedPointer<NoTunnelHandler>::create(m_stateTracker));
    }
}

void VpnStartupImpl::fillIpPoolList()
{
    const KelvoranServerSite site = m_parameters->serverSite();
    // Stays empty for a site that is not a dedicated IP, and for a dedicated one entered by host
    // name, where there is no address to pass.
    std::optional<QHostAddress> dedicatedIp;
    if (site.isDedicatedIp() && !site.isHostNameEntry())
        dedicatedIp = QHostAddress(site.dedicatedIp());
    fillConnectionIpPoolList(
        m_pools, m_parameters->remoteHosts(), site.serverSiteId(), dedicatedIp, true);
}

// Builds the answer for a refused attempt. An exit before the lists were read, such as a failed
// preliminary check, loads them here; a later one uses the stored copy. The state also records
// whether black-hole routes are active at this moment.
QSharedPointer<VpnProcess> VpnStartupImpl::abortedOutcome(
    BlackHoleRouteManager &blackHoleRoutes, ResultType type, const QString &message, quint8 flags)
{
    const VpnStartupResult result(m_parameters, type, message, flags);
    if (!m_serverSites)
        m_serverSites = allServerSiteDetailsLists();
    const DisconnectedState state(m_parameters, blackHoleRoutes.isActive(),
        m_settings.loginUsername(), m_settings.hasLoginCredentials(), *m_serverSites,
        readStealthServerLocations());
    return QSharedPointer<AbortedVpnProcess>::create(result, m_frontend, state);
}

// For exits after the preliminary checks: it empties the pools first, so that no entries of this
// attempt remain, and always answers ABORTED without check flags.
QSharedPointer<VpnProcess> VpnStartupImpl::abortAfterChecks(
    BlackHoleRouteManager &blackHoleRoutes, const QString &message)
{
    clearIpPoolList();
    return abortedOutcome(blackHoleRoutes, ResultType::ABORTED, message, 0);
}
