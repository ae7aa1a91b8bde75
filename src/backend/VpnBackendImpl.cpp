/*
 * Runs the frontend's commands against the current process state in m_process, which goes from
 * null to stopped at construction, to starting and then to the start-up's outcome in startVpn, and
 * back to stopped when the VPN ends. Stop requests, credentials, progress and connection states
 * pass through that object, so the current state decides what becomes of them. The VpnStateTracker
 * methods take the tunnel's news and keep it in m_connectedState. Settings are opened where they
 * are needed and not held as a member.
 */
#include "backend/VpnBackendImpl.h"

#include "backend/KillSwitchInterfaceKeysImpl.h"
#include "backend/NullVpnProcess.h"
#include "backend/StartingVpnProcess.h"
#include "backend/StartupSupportCreator.h"
#include "backend/StoppedVpnProcess.h"
#include "backend/VpnStartupImpl.h"
#include "backend/allServerSiteDetailsLists.h"
#include "events/HandlerList.h"
#include "messaging/DisconnectedState.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "model/ConnectionPreferences.h"
#include "openvpn/OnVpnTerminatedHandler.h"
#include "os/OsAbstraction.h"
#include "protection/DnsJson.h"
#include "protection/DnsStack.h"
#include "protection/LegacyRootRecords.h"
#include "protection/SavedDnsLayers.h"
#include "serverlist/LegacyConnectSettingsConverterImpl.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/StartupProductCreator.h"
#include "serverlist/StealthProxyList.h"
#include "serverlist/createConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/DnsRecoveryPreference.h"
#include "settings/UserStatistics.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/LocalConfigSource.h"
#include "web/ProgramVersion.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"
#include "web/removeInstalledConfig.h"

#include <QDebug>
#include <QSslSocket>

namespace {

// The destructor pops down to the layer of this name, so it has to match the name under which the
// start layer is pushed.
const QString startLayer = QStringLiteral("start");

// The supports of this build, once per process: a later engine, or a test
// that put its own creator in place, keeps what is installed.
void installStartupSupportCreatorOnce()
{
    // The check comes before the creation because merely constructing a StartupSupportCreator
    // already installs its WireGuard API creator.
    if (!StartupProductCreator::isInstalled())
        StartupProductCreator::install(std::make_unique<StartupSupportCreator>());
}

} // namespace

// The order of the steps matters: the leftovers of an earlier run are dealt with before
// becomeStopped, whose report says whether the black-hole routes are active. Members are
// initialised in the order of their declaration, so m_connectedState must stay declared after
// m_parameters and m_blackHoleRoutes, which it is built from.
VpnBackendImpl::VpnBackendImpl(OsAbstraction *os, DnsStack *dnsStack, VpnFrontend *frontend,
    SecureNetworkAccessManager *networkAccessManager, LifeCycleClient *lifeCycleClient,
    bool useTestEnvironment, WebConfigSource *webConfigSource, WhatIsMyIp *whatIsMyIp,
    const QSharedPointer<HandlerList> &runModeHandlers, const Hook &initHook, const Hook &readyHook,
    KelvoranAPIClient *apiClient)
    : QObject(nullptr),
      m_os(os),
      m_dnsStack(dnsStack),
      m_frontend(frontend),
      m_lifeCycleClient(lifeCycleClient),
      m_webConfigSource(webConfigSource),
      m_whatIsMyIp(whatIsMyIp),
      m_networkAccessManager(networkAccessManager),
      m_parameters(makeNullConnectionParameters()),
      m_process(QSharedPointer<NullVpnProcess>::create()),
      m_runModeHandlers(runModeHandlers),
      // The routes installed at start report no progress: no attempt is
      // running, and only a starting process forwards progress.
      m_blackHoleRoutes(*os, {}),
      m_connectedState(m_parameters, m_blackHoleRoutes.isActive()),
      m_apiClient(apiClient),
      m_login(apiClient)
{
    installStartupSupportCreatorOnce();
    logVersionBanner();
    // Before the init hook, whose question about the settings file waits for
    // the person in a modal box: the run holds the machine lock (and maybe
    // the WebSocket port's guard) by then, and a termination signal while
    // the box is shown must end through the clean-up like any later one,
    // not by the signal with what the run laid left behind.
    m_os->installSigTermHandler();
    // Both hooks may be empty, and calling an empty std::function throws.
    if (initHook)
        initHook();
    qDebug().noquote() << "OpenSSL version (build)" << QSslSocket::sslLibraryBuildVersionString();
    qDebug().noquote() << "OpenSSL version (runtime)" << QSslSocket::sslLibraryVersionString();

    BackendSettings settings;
    KillSwitchInterfaceKeysImpl interfaceKeys(*m_os);
    // The migration comes before the recovery steps below, as those read preferences that it may
    // have rewritten.
    settings.migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
    UserStatistics::loadInstance();

    // The OS layer's and the update check's errors reach the user with their
    // reason (a tool's words, a program that could not start): without it
    // the message names no cause to act on.
    connect(m_os, &OsAbstraction::errorMessage, this,
        [this](const QString &message, const QString &info) {
            sendError(VpnBackendErrorMessage(message, info));
        });
    connect(m_webConfigSource, &WebConfigSource::newConfigWasDownloaded, this,
        &VpnBackendImpl::onNewConfigWasDownloaded);
    connect(m_webConfigSource, &WebConfigSource::errorMessage, this,
        [this](const QString &message, const QString &info) {
            sendError(VpnBackendErrorMessage(message, info));
        });
    // These are the three ends of a login. A refusal asks for the password again; a received
    // configuration and a failed download both send the disconnected state and then a
    // configuration report, the latter with the error text.
    connect(&m_login, &LoginAndGetConfig::authFailed, this, &VpnBackendImpl::onAuthFailed);
    connect(&m_login, &LoginAndGetConfig::configurationReceived, this,
        &VpnBackendImpl::onConfigurationReceived);
    connect(&m_login, &LoginAndGetConfig::configurationNotDownloaded, this,
        &VpnBackendImpl::onConfigurationNotDownloaded);
    // Called only after the connections to m_webConfigSource are made, so that a result or error
    // emitted at once still finds its receiver.
    m_webConfigSource->checkForUpdate();
    connect(m_apiClient, &KelvoranAPIClient::newUserConfigurationDownloaded, this,
        &VpnBackendImpl::onNewUserConfigurationDownloaded);

    // This works on the whole DNS stack, so it has to run before pushStartDnsLayer; afterwards it
    // would take the new start layer off as well.
    recoverDnsStack(settings);
    removeLeftovers(settings);
    LocalConfigSource().execute();
    settings.setUseTestEnvironment(useTestEnvironment);
    m_os->unbindIpv6();
    pushStartDnsLayer(settings);
    if (readyHook)
        readyHook();

    becomeStopped();
    // Either condition is enough for the configuration report. Otherwise loginRequested logs in
    // with the stored credentials or asks for a password.
    if (settings.autoConnectOnStartup() || settings.isLoggedIn()) {
        qDebug().noquote() << (settings.hasLoginCredentials()
                ? QStringLiteral("User has latest config")
                : QStringLiteral("User is not logged in"));
        sendNewConfigurationReport();
    } else {
        loginRequested();
    }
}

VpnBackendImpl::~VpnBackendImpl()
{
    m_dnsStack->popTo(startLayer);
    UserStatistics::save(UserStatistics::instance());
}

void VpnBackendImpl::logVersionBanner()
{
    qDebug().noquote() << "VpnBackend " + ProgramVersion::text();
}

void VpnBackendImpl::recoverDnsStack(BackendSettings &settings)
{
    LegacyRootRecords().reportIgnored();
    const QStringList layers = SavedDnsLayers::read();
    if (layers.isEmpty()) {
        qDebug() << "DnsStack state is clean!";
        return;
    }
    // With this preference the saved layers are not loaded into m_dnsStack, and this method leaves
    // the name servers as it found them.
    if (settings.recoverDnsStackOnConnect() == DnsRecoveryPreference::forget) {
        qDebug() << "DnsStackList not empty: Auto Forget the Dns State";
        return;
    }
    qDebug().noquote() << "Recovering the DnsStack: " + layers.join(QStringLiteral(", "));
    // The saved layers are loaded first so that popAll has something to take off: with two saved
    // layers, setStack gets both and popAll then empties the stack.
    m_dnsStack->setStack(layers);
    m_dnsStack->popAll();
}

void VpnBackendImpl::removeLeftovers(BackendSettings &settings)
{
    // A run that ended without its destructors left its guards' chains and
    // its routes: the kill switch would keep every later connection from
    // reaching a server, the routes would keep the machine offline while it
    // is reported unprotected; its host routes would outlive the servers
    // they led to.
    m_os->removeLeftoverFirewallChains();
    m_os->removeLeftoverHostRoutes();
    // If the user wants the internet blocked while disconnected, the routes belong in place before
    // the first connection, so they are installed here; only without that wish are old ones
    // removed.
    if (settings.shouldBlockInternetWhenNotConnected())
        m_blackHoleRoutes.install(settings.preventIpv6Leak());
    else
        m_blackHoleRoutes.removeLeftoverRoutes();
}

void VpnBackendImpl::pushStartDnsLayer(BackendSettings &settings)
{
    m_dnsStack->pushStart(nameServersForDnsActionOnStart(settings));
}

// Reads the settings and the server lists anew on each call, so a report after a login or a
// download shows what is stored now. m_parameters is that of the last start request, or the null
// parameters before the first one.
DisconnectedState VpnBackendImpl::disconnectedStateReport()
{
    BackendSettings settings;
    return DisconnectedState(m_parameters, m_blackHoleRoutes.isActive(), settings.loginUsername(),
        settings.hasLoginCredentials(), allServerSiteDetailsLists(), readStealthServerLocations());
}

void VpnBackendImpl::sendNewConfigurationReport()
{
    BackendSettings settings;
    m_frontend->newConfigDownloaded(NewConfigDownloadedMessage(
        m_parameters, allServerSiteDetailsLists(), readStealthServerLocations(), settings));
}

void VpnBackendImpl::becomeStopped()
{
    // The constructor sends the report before the assignment takes place, so a call that comes
    // back from the frontend during it still meets the old process. deleteLater lets a stopped
    // state be replaced from within a call that runs through it.
    m_process = QSharedPointer<StoppedVpnProcess>(
        new StoppedVpnProcess(m_frontend, disconnectedStateReport(), &m_login),
        &QObject::deleteLater);
}

// authRetry is 0 for a first request and 1 after a refused login.
void VpnBackendImpl::requestPassword(int authRetry)
{
    BackendSettings settings;
    m_frontend->vpnPasswordRequest(PasswordRequestMessage(
        m_parameters, authRetry, settings.loginUsername(), settings.hasLoginCredentials(), 0));
}

void VpnBackendImpl::sendConnectedState()
{
    // A started process forwards the state, while a starting or stopped one drops it; a change
    // made during a start-up is therefore kept in m_connectedState but not sent at that moment.
    m_process->sendConnectedState(*m_frontend, m_connectedState);
}

VpnStartup::ErrorSender VpnBackendImpl::getErrorSenderFunction()
{
    // The function captures this, so it must not be called once the engine is gone.
    return [this](const QString &message, const QString &info) {
        sendError(VpnBackendErrorMessage(message, info));
    };
}

void VpnBackendImpl::sendError(const VpnBackendErrorMessage &errorMessage)
{
    m_frontend->error(VpnFrontendErrorMessage::createError(
        m_parameters, errorMessage.message(), errorMessage.informativeText()));
}

void VpnBackendImpl::startVpn(const StartVpnMessage &message)
{
    // A starting process or a tunnel that still runs refuses, and the request is then dropped
    // without a reply.
    if (!m_process->canStart())
        return;
    // A stop during the start-up is its abort: waiting for the start to end
    // would leave the user connecting for seconds after the click.
    m_process = QSharedPointer<StartingVpnProcess>::create([this] { emit onAbort(); });
    m_lifeCycleClient->abort();
    // Without preferences the attempt gets the null parameters object, so m_parameters can be used
    // below in either case.
    m_parameters = message.preferences() ? createConnectionParameters(message.preferences())
                                         : makeNullConnectionParameters();
    // The user chose to connect although the routing program failed its self-test.
    if (message.skipRoutingProgramCheck())
        m_parameters = m_parameters->cloneShared(false);

    BackendSettings settings;
    // Saved before the start-up is handed the settings, so that it works with the preferences of
    // this request.
    if (message.preferences())
        message.preferences()->save(settings);

    VpnStartup::Credentials credentials(message.username(), message.password());
    // A typed name and password are used for this attempt and either replace the stored ones or,
    // without save-password, remove them. With user1 stored, an empty password plus save-password
    // takes the stored pair if the name is user1 or empty; for user2 the empty password goes on as
    // it came.
    if (!credentials.first.isEmpty() && !credentials.second.isEmpty()) {
        if (message.savePassword())
            settings.setLoginCredentials(credentials.first, credentials.second);
        else
            settings.removeLoginCredentials();
    } else if (credentials.second.isEmpty() && message.savePassword()
        && settings.hasLoginCredentials()
        && (credentials.first.isEmpty() || credentials.first == settings.loginUsername())) {
        // The frontends never see the stored password: an empty one with
        // "save-password" asks for the one that is stored.
        credentials = { settings.loginUsername(), settings.loginPassword() };
    }

    // Begins a new state for this attempt, so that details of the previous connection are not
    // carried into its reports.
    m_connectedState = ConnectedState(m_parameters, m_blackHoleRoutes.isActive());
    const auto terminationHandler = QSharedPointer<OnVpnTerminatedHandler>::create(*this);
    // The local share ends with startVpn, and deleteLater then destroys the start-up from the
    // event loop, which also ends its connections to onSkip and onAbort.
    const QSharedPointer<VpnStartupImpl> startup(
        new VpnStartupImpl(settings, m_parameters, m_networkAccessManager, *m_frontend, *this,
            *m_os, *m_dnsStack, m_ipPools, m_runModeHandlers, terminationHandler),
        &QObject::deleteLater);
    // Connected before start is called: the start-up runs inside that call, and a skip or an abort
    // has to reach it from there.
    connect(this, &VpnBackendImpl::onSkip, startup.data(), &VpnStartup::skip);
    connect(this, &VpnBackendImpl::onAbort, startup.data(), &VpnStartup::abort);

    // The starting state stays in m_process until start returns, and vpnProcessTerminated relies
    // on that. The result is sent through the returned state, as a starting one would drop it.
    m_process = startup->start(credentials, m_blackHoleRoutes, m_connectedState, *m_lifeCycleClient,
        *m_webConfigSource, *m_whatIsMyIp, getErrorSenderFunction());
    m_process->sendStartupResult(*m_frontend);
}

void VpnBackendImpl::skipCurrentOperation()
{
    // Without a start-up connected to the signal this has no effect.
    emit onSkip();
}

void VpnBackendImpl::abortConnection()
{
    // During a start-up both lines lead to onAbort, because stopping the starting state emits it
    // too, so VpnStartup::abort has to bear a second call. With a tunnel up, it is stop that ends
    // it.
    emit onAbort();
    m_process->stop();
}

void VpnBackendImpl::passwordReply(const PasswordReplyMessage &message)
{
    BackendSettings settings;
    QString user = message.username();
    QString password = message.password();
    // Without save-password the stored credentials are removed, whatever was typed, and the typed
    // pair still goes on below. With it, an empty name and password become the stored pair if
    // there is one.
    if (!message.savePassword()) {
        settings.removeLoginCredentials();
    } else if (!password.isEmpty()) {
        settings.setLoginCredentials(user, password);
    } else if (settings.hasLoginCredentials()
        && (user.isEmpty() || user == settings.loginUsername())) {
        // As in startVpn: an empty password with "save-password" is the stored one.
        user = settings.loginUsername();
        password = settings.loginPassword();
    }
    // A stopped state logs in with the pair, a started one passes it to its tunnel and a starting
    // one ignores it.
    m_process->sendCredentials(user, password);
}

void VpnBackendImpl::stopVpn()
{
    // For a running tunnel this is only a request to end; the state becomes stopped when
    // vpnProcessTerminated is called.
    m_process->stop();
}

void VpnBackendImpl::setSystemNameServers(const DnsListEntry &entry)
{
    BackendSettings settings;
    if (!m_dnsStack->setSystemNameServers(settings, entry)) {
        sendError(VpnBackendErrorMessage(
            QStringLiteral("The system name servers cannot be changed while a VPN connection "
                           "is up."),
            QStringLiteral("Disconnect first, then choose them again.")));
    }
}

void VpnBackendImpl::dismissFrontendMessage(quint64 messageId)
{
    m_frontend->dismissFrontendMessage(messageId);
}

void VpnBackendImpl::refreshPublicIp()
{
    m_whatIsMyIp->queryMyIp();
}

void VpnBackendImpl::resetDefaultConfig()
{
    // The installed configuration has to go before the local source runs. No report is sent from
    // here; if the update check finds a new configuration, it arrives through
    // onNewConfigWasDownloaded.
    removeInstalledConfig();
    LocalConfigSource().execute();
    m_webConfigSource->checkForUpdate();
}

void VpnBackendImpl::updateServerList()
{
    // Downloads nothing itself: it does what follows a finished download, which is to drop the DNS
    // cache and send the report.
    onNewConfigWasDownloaded();
}

void VpnBackendImpl::dismissFrontpageLogin()
{
    qDebug() << "User did not login";
    becomeStopped();
    sendNewConfigurationReport();
}

void VpnBackendImpl::logoutRequested()
{
    BackendSettings settings;
    // Only the account data is cleared; m_process is left alone, so a tunnel that is up is not
    // asked to end.
    settings.clearAccountData();
    sendNewConfigurationReport();
}

void VpnBackendImpl::loginRequested()
{
    BackendSettings settings;
    // The stored pair leads to a login only in the stopped state, which is why the constructor and
    // vpnProcessTerminated call becomeStopped before they come here.
    if (settings.hasLoginCredentials())
        m_process->sendCredentials(settings.loginUsername(), settings.loginPassword());
    else
        requestPassword(0);
}

void VpnBackendImpl::tapTunChanged()
{
    m_os->tapTunChanged();
}

void VpnBackendImpl::updateState(
    const QString &state, const QString &cause, const QString &localIp, const QString &remoteIp)
{
    BackendSettings settings;
    // The ad-blocking preference wins over the DNS action chosen for after the connect. The name
    // is taken from the settings as they are at this update.
    const QString dnsName = settings.isAdBlockingDnsPreferred()
        ? DnsPreferenceAction::adBlockingDns().displayName()
        : settings.dnsActionAfterConnect().displayName();
    // The old state is passed in as the base of the new one, so that this update and those for TLS
    // and DTLS each supply only their own part.
    m_connectedState = ConnectedState(m_connectedState, state, cause, localIp, remoteIp, dnsName);
    sendConnectedState();
}

void VpnBackendImpl::updateTlsInfo(bool isPfs, const QString &tlsVersion, const QString &cipherInfo)
{
    m_connectedState = ConnectedState(m_connectedState, isPfs, tlsVersion, cipherInfo);
    sendConnectedState();
}

void VpnBackendImpl::resetPublicIp()
{
    // Unlike the other updates this one sends nothing; the frontend sees the cleared address with
    // the next state that is sent.
    m_connectedState.clearDetectedPublicIp();
}

void VpnBackendImpl::updatePublicIp(
    ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp, int cycleCounter)
{
    m_connectedState.setDetectedPublicIp(state, detectedIp, cycleCounter);
    sendConnectedState();
}

void VpnBackendImpl::sendStartupProgress(const VpnStartupProgress &progress)
{
    m_process->sendStartupProgress(*m_frontend, progress);
}

void VpnBackendImpl::updateDtlsInfo(const QString &dtlsVersion, const QString &cipherInfo)
{
    m_connectedState = ConnectedState(m_connectedState, dtlsVersion, cipherInfo);
    sendConnectedState();
}

void VpnBackendImpl::vpnProcessTerminated()
{
    // Becoming stopped here would be undone when startVpn assigns the start-up's outcome, leaving
    // a dead tunnel as the current process. Instead the call is queued: startVpn first stores and
    // reports the outcome, then the event loop repeats this call, which finds another state and
    // goes on. Should the start-up still be running by then, the call queues itself again.
    if (m_process.dynamicCast<StartingVpnProcess>()) {
        // A tunnel that failed inside the start request: the request's
        // outcome becomes the current state when it returns, so the end is
        // taken after it.
        QMetaObject::invokeMethod(
            this, [this] { vpnProcessTerminated(); }, Qt::QueuedConnection);
        return;
    }
    qDebug() << "VpnProcess terminated";
    // Comes before loginRequested, because a started process would hand the stored credentials to
    // the tunnel that has just ended.
    becomeStopped();
    BackendSettings settings;
    if (settings.isLoggedIn()) {
        qDebug() << "User has latest config";
        sendNewConfigurationReport();
    } else {
        loginRequested();
    }
}

void VpnBackendImpl::onAuthFailed(const QString &)
{
    requestPassword(1);
}

void VpnBackendImpl::onConfigurationReceived()
{
    // Sent directly rather than through becomeStopped, so the view is refreshed while m_process
    // stays the same object.
    m_frontend->vpnDisconnectedState(disconnectedStateReport());
    sendNewConfigurationReport();
}

void VpnBackendImpl::onConfigurationNotDownloaded(const QString &error)
{
    m_frontend->vpnDisconnectedState(disconnectedStateReport());
    // The error text takes the place of the settings in this report, so the frontend still gets
    // the server lists although the download failed.
    m_frontend->newConfigDownloaded(NewConfigDownloadedMessage(
        m_parameters, allServerSiteDetailsLists(), readStealthServerLocations(), error));
}

void VpnBackendImpl::onNewUserConfigurationDownloaded()
{
    sendNewConfigurationReport();
}

void VpnBackendImpl::onNewConfigWasDownloaded()
{
    // The cache goes before the report, so that whatever the frontend starts on receiving it does
    // not use DNS data cached before the new configuration.
    DnsJson::deleteLocalCache();
    sendNewConfigurationReport();
}
