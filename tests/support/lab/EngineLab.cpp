/*
 * Builds the VPN engine inside the test process and joins it to a recording frontend through the
 * serializing client and server, so that commands and events cross as bytes. The constructor
 * prepares the launcher directory, drops to the test user, writes the baseline settings and then
 * wires the engine's parts together; when a step fails it leaves a failure text and no parts.
 * Events reach one callback, which counts started programs, calls the test's hook and wakes the
 * wait under way. That wait and the stop request search the recorded calls by index, so an index
 * taken before a request separates its events from older ones. Teardown runs in a fixed order,
 * because the engine holds plain pointers to the other parts.
 */
#include "EngineLab.h"
#include "TestTime.h"

#include "ApplicationDirectory.h"
#include "NamespaceSandbox.h"
#include "ObfuscationPeers.h"
#include "ProviderLab.h"

#include "backend/VpnBackendImpl.h"
#include "events/HandlerList.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/SerializingClientImpl.h"
#include "messaging/SerializingServerImpl.h"
#include "messaging/StartVpnMessage.h"
#include "model/ConnectVia.h"
#include "model/OpenVpnConnectionPreferences.h"
#include "openvpn/KelvoranAPIClientHandler.h"
#include "os/ProgramStarts.h"
#include "protection/DnsStack.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/Settings.h"
#include "web/ClientConstants.h"
#include "web/KelvoranAPIClient.h"
#include "web/LifeCycleClient.h"
#include "web/ProgramVersion.h"
#include "web/SecureNetworkAccessManager.h"
#include "web/ServiceHosts.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <utility>

namespace kelvoran::test {

namespace {

const QString programName = QStringLiteral("KelvoranDesktop");

// Web clients that ask nothing: the lab has no provider services unless a
// test starts them, and most engine rows are not about their queries.
class QuietLifeCycleClient : public LifeCycleClient {
public:
    // The base gets a null network manager, so the override below has to keep it from making a
    // request.
    QuietLifeCycleClient()
        : LifeCycleClient(nullptr, programName, SemanticVersion(), "", "", QString())
    {
    }
    void checkVersion() override { }
};

class QuietConfigSource : public WebConfigSource {
public:
    QuietConfigSource() : WebConfigSource(nullptr, programName, SemanticVersion(), "") { }
    void checkForUpdate() override { }
};

class QuietPublicIp : public WhatIsMyIp {
public:
    QuietPublicIp() : WhatIsMyIp(nullptr, programName, SemanticVersion(), QString()) { }
    void queryMyIp() override { }
};

QString serviceUrl(WebService service, const QString &path)
{
    return QStringLiteral("https://") + ServiceHosts::host(service) + path;
}

// Hands every event to the fixture as it is recorded. It keeps no server
// lists, unlike the GUI: the engine must find the site of a start request
// without them, as it does in a process without a GUI.
class ForwardingFrontend : public RecordingFrontend {
public:
    explicit ForwardingFrontend(std::function<void(const RecordedCall &)> forward)
    {
        // The callback's own argument is ignored, because matching also needs the call's JSON. The
        // reference handed on points into the growing list, so a handler that keeps the call
        // beyond its own run should copy it.
        onEvent = [this, forward](const QString &) { forward(calls.last()); };
    }
};

// Deletes what was handed to deleteLater without waiting for an event loop to do it, as none need
// be running during teardown. The rounds repeat because a destructor may itself hand further
// objects to deleteLater.
void releaseDeferred()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Being a local static, the mount's owner is made on first use and outlives each EngineLab, so
// later engines of the process find the same directory.
std::unique_ptr<ApplicationDirectory> &mountedDirectory()
{
    static std::unique_ptr<ApplicationDirectory> directory;
    return directory;
}

// A program copied into the application directory finds the launchers
// beside it, and the mount is its parent's.
bool prepareApplicationDirectory()
{
    // The presence of the openvpn launcher is the sign that the directory is already mounted, by
    // this process or by its parent; nothing is mounted a second time then.
    if (QFile::exists(EngineLab::applicationDirectory() + QStringLiteral("/openvpn")))
        return true;
    // An engine may already have dropped this process to the test user when a program is
    // installed, so root is taken here for the mount.
    ScopedRoot root;
    mountedDirectory() = std::make_unique<ApplicationDirectory>(EngineLab::applicationDirectory());
    return mountedDirectory()->isReady();
}

} // namespace

// Owns what the engine borrows by plain pointer. The declaration order matters for the members
// that are not reset by hand: dnsStack is declared after os, so it is destroyed first while the OS
// layer it points to still exists.
struct EngineLab::Parts {
    std::unique_ptr<OsAbstraction> os;
    std::unique_ptr<DnsStack> dnsStack;
    SecureNetworkAccessManager manager;
    std::unique_ptr<LifeCycleClient> lifeCycle;
    std::unique_ptr<WebConfigSource> configSource;
    std::unique_ptr<WhatIsMyIp> publicIp;
    std::unique_ptr<KelvoranAPIClient> apiClient;
    // Created empty and filled only for the provider's clients; with quiet ones the engine gets an
    // empty list.
    QSharedPointer<HandlerList> runModeHandlers = QSharedPointer<HandlerList>::create();

    // Needs os to be set already, since the public-IP client of the provider kind is given it for
    // routing.
    void buildWebClients(WebClients kind);
    FrontendMessageFactory frontendFactory;
    BackendMessageFactory backendFactory;
    QSharedPointer<ForwardingFrontend> frontend;
    QByteArray frontendBytes;
    std::unique_ptr<SerializingServerImpl> server;
    std::unique_ptr<SerializingClientImpl> client;
};

// The run mode's clients with the paths of the program's services.
void EngineLab::Parts::buildWebClients(WebClients kind)
{
    // The account client has no quiet subclass: it gets an empty address, and no handler for it is
    // added to the list.
    if (kind == WebClients::Quiet) {
        lifeCycle = std::make_unique<QuietLifeCycleClient>();
        configSource = std::make_unique<QuietConfigSource>();
        publicIp = std::make_unique<QuietPublicIp>();
        apiClient = std::make_unique<KelvoranAPIClient>(QString(), &manager, programName, "0.0.0");
        return;
    }
    const SemanticVersion version = ProgramVersion::version();
    lifeCycle = std::make_unique<LifeCycleClient>(&manager, programName, version,
        serviceUrl(WebService::Version, QStringLiteral("/lifecycle/")),
        ClientConstants::checksumKey(), QString());
    configSource = std::make_unique<WebConfigSource>(&manager, programName, version,
        serviceUrl(WebService::Update, QStringLiteral("/Config/default.txt")));
    publicIp = std::make_unique<WhatIsMyIp>(&manager, programName, version,
        serviceUrl(WebService::PublicIp, QStringLiteral("/cgi-bin/whatismyip.pl")));
    publicIp->setRouting(os.get());
    apiClient = std::make_unique<KelvoranAPIClient>(
        serviceUrl(WebService::AccountApi, QStringLiteral("/queryuser.php")), &manager, programName,
        ProgramVersion::text());
    // The handler is built on the account client, so the destructor drops the list before that
    // client.
    runModeHandlers->append(QSharedPointer<KelvoranAPIClientHandler>::create(*apiClient));
}

// On an early return m_parts stays null, and the accessors that go through it must not be called.
// Callers check isReady() first; destroying the object is fine either way.
EngineLab::EngineLab(const Adjust &adjust, WebClients webClients,
    std::unique_ptr<SigTermHandlerHolder> sigTermHandler)
{
    if (!prepareApplicationDirectory()) {
        m_failure = QStringLiteral("the application directory cannot be mounted");
        return;
    }
    // The engine reads and writes them with the user's ids.
    if (!TestUser::ownTree(QDir::homePath())
        || !TestUser::ownTree(BackendSettings().configDir().path())) {
        m_failure = QStringLiteral("the home or configuration directory cannot be given away");
        return;
    }
    // From here on the constructor works with the test user's ids, so the settings are written and
    // the engine is built as that user. The member is declared before m_parts and so is destroyed
    // after it.
    m_user = std::make_unique<ScopedUserIds>();
    if (!m_user->isDropped()) {
        m_failure = QStringLiteral("the test user's ids cannot be taken");
        return;
    }
    {
        BackendSettings settings;
        settings.setManageRoutesInHouse(true);
        settings.setPreventIpv6Leak(true);
        settings.setFirewallBlocking(true);
        settings.setBlockOutsideDns(true);
        settings.setBlockInternetWhenNotConnected(false);
        settings.setLookupHostnameBeforeConnecting(false);
        settings.setRefreshLocalDnsCache(false);
        settings.setAdBlockingDnsPreferred(false);
        settings.setDnsActionOnStart(DnsPreferenceAction::none());
        settings.setDnsActionBeforeConnect(DnsPreferenceAction::none());
        settings.setDnsActionAfterConnect(DnsPreferenceAction::pushedDns());
        settings.setExecuteExternalScripts(false);
        settings.setTerminateProcessesOnDisconnect(false);
        settings.setPreventWebRtcLeak(false);
        settings.setAutoConnectOnStartup(false);
        settings.setAutoLoginOnConnect(false);
        // Runs after the baseline is written, so a test can override any value above.
        if (adjust)
            adjust(settings);
    }
    // Has to come before buildWebClients(), which puts the hosts into the clients' addresses. It
    // also comes after adjust.
    if (webClients == WebClients::Provider)
        ProviderLab::aimServiceHosts();

    m_parts = std::make_unique<Parts>();
    Parts &parts = *m_parts;
    parts.os = createOsAbstraction(std::move(sigTermHandler));
    parts.dnsStack = std::make_unique<DnsStack>(parts.os.get());
    parts.buildWebClients(webClients);
    parts.frontend = QSharedPointer<ForwardingFrontend>::create([this](const RecordedCall &call) {
        // Only the first CONNECTED after a start is counted; the negative value marks that none
        // has come, so a reconnect does not change the number. With 12 programs started before the
        // request and 16 at CONNECTED, the result is 4.
        if (m_programsUntilConnected < 0 && matches(call, QStringLiteral("state:CONNECTED")))
            m_programsUntilConnected = ProgramStarts::count() - m_programsAtStart;
        if (onEvent)
            onEvent(call);
        // Comes after the hook, which may itself have waited with a nested loop. By then m_waiting
        // is the outer loop again, so the same event wakes that one too.
        if (m_waiting)
            m_waiting->quit();
    });
    parts.server
        = std::make_unique<SerializingServerImpl>(parts.frontendFactory, parts.backendFactory);
    parts.client = std::make_unique<SerializingClientImpl>(
        parts.frontendFactory, *parts.server, parts.backendFactory);
    // Taps the server's output before decoding, which lets a test search the raw bytes. The lambda
    // refers to parts, so the server must not outlive them; the destructor resets it first.
    QObject::connect(parts.server.get(), &SerializingServerImpl::sendMessageToClient,
        [&parts](const QByteArray &bytes) { parts.frontendBytes += bytes; });
    // The recorder is registered before the transport connects, and the engine is added last, so
    // events sent during either step are recorded.
    parts.client->frontendDispatcher()->addFrontend(parts.frontend);
    parts.client->connectToServer();
    parts.server->addBackend(new VpnBackendImpl(
        parts.os.get(), parts.dnsStack.get(), parts.server->frontend(), &parts.manager,
        parts.lifeCycle.get(), false, parts.configSource.get(), parts.publicIp.get(),
        parts.runModeHandlers, [] {}, [] {}, parts.apiClient.get()));
}

EngineLab::~EngineLab()
{
    // Null when the constructor failed; then there is nothing to take down but the ids.
    if (m_parts) {
        // The engine goes with the server; what it handed to deleteLater
        // (handlers, the tunnel driver) goes before the ids change back.
        m_parts->server.reset();
        releaseDeferred();
        m_parts->client.reset();
        // The clients' replies belong to the manager: their handlers, which
        // the clients hand to deleteLater, go before it.
        m_parts->runModeHandlers.reset();
        m_parts->apiClient.reset();
        m_parts->publicIp.reset();
        m_parts->configSource.reset();
        m_parts->lifeCycle.reset();
        releaseDeferred();
        // Destroys what is left, among it the network manager, the DNS stack and the OS layer,
        // which the engine and the web clients had borrowed.
        m_parts.reset();
        releaseDeferred();
    }
}

bool EngineLab::isReady() const
{
    return m_failure.isEmpty();
}

QString EngineLab::failure() const
{
    return m_failure;
}

QSharedPointer<ConnectionPreferences> EngineLab::openVpnPreferences(
    const QString &protocol, int port, SecureTunnelMode mode)
{
    for (const KelvoranServerSite &site : loadServerSites()) {
        if (site.serverSiteId() != NetworkLab::siteId())
            continue;
        // Anything other than "udp" is treated as TCP.
        const bool udp = protocol == QLatin1String("udp");
        if (port == 0)
            port = udp ? NetworkLab::udpPort() : NetworkLab::tcpPort();
        // The port is given both as the chosen one and as the only entry of the list. At most one
        // tunnel port is set: with SecureTunnelWsTunnel the shadowsocks port is 0, and with
        // SecureTunnelNone both are 0.
        return QSharedPointer<OpenVpnConnectionPreferences>::create(toServerSiteDetails(site),
            udp ? ConnectVia::udp() : ConnectVia::tcp(), QStringLiteral("AES-256-GCM"),
            QStringLiteral("SHA512"), port, QList<int> { port }, mode,
            mode == SecureTunnelShadowSocks ? ObfuscationPeers::shadowSocksPort() : 0,
            mode == SecureTunnelWsTunnel ? ObfuscationPeers::wsTunnelPort() : 0);
    }
    qWarning() << "engine lab: the catalogue has no site" << NetworkLab::siteId();
    return QSharedPointer<ConnectionPreferences>();
}

void EngineLab::start(const QSharedPointer<ConnectionPreferences> &preferences, const QString &user,
    const QString &password, bool savePassword)
{
    // Both values are reset before the request is sent, because the start-up runs inside it and
    // its programs, or even CONNECTED, would otherwise be missed.
    m_programsAtStart = ProgramStarts::count();
    m_programsUntilConnected = -1;
    backend().startVpn(StartVpnMessage(preferences, user, password, savePassword));
}

int EngineLab::programsUntilConnected() const
{
    return m_programsUntilConnected;
}

bool EngineLab::stop(int milliseconds)
{
    // Taken before the request, so a disconnected event that arrives during stopVpn() is found and
    // one from an earlier connection is not. With 7 calls recorded, the search begins at index 7.
    const int from = calls().size();
    backend().stopVpn();
    return waitFor(QStringLiteral("disconnected"), from, milliseconds) >= 0;
}

bool EngineLab::matches(const RecordedCall &call, const QString &event)
{
    // Connection states are recorded under the text "connected" with the state in the JSON, so
    // "state:RECONNECTING" is cut after its six-character prefix and compared with that field. The
    // plain name "connected" therefore matches a call in any state.
    if (event.startsWith(QLatin1String("state:")))
        return call.text == QLatin1String("connected")
            && call.json.value(QStringLiteral("state")).toString() == event.mid(6);
    if (event == QLatin1String("publicip:ended")) {
        const QString state
            = call.json.value(QStringLiteral("public-ip-detection-state")).toString();
        return call.text == QLatin1String("connected")
            && (state == QLatin1String("PUBLIC_IP_DETECTION_STATE_DETECTED")
                || state == QLatin1String("PUBLIC_IP_DETECTION_STATE_FAILED"));
    }
    return call.text == event;
}

int EngineLab::waitFor(const QString &event, int from, int milliseconds)
{
    int index = -1;
    // Scans again from the starting index on each wake-up, since several events may have been
    // recorded meanwhile. A negative start counts as 0.
    const auto found = [&] {
        const QList<RecordedCall> &recorded = calls();
        for (int i = qMax(0, from); i < recorded.size(); ++i) {
            if (matches(recorded[i], event)) {
                index = i;
                return true;
            }
        }
        return false;
    };
    // An event loop of its own: QTest::qWaitFor turns the engine's loop only
    // every 10 ms, which would slow each exchange with its tunnel program.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(kelvoran::test::scaled(milliseconds));
    QEventLoop loop;
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Remembers the loop of an outer waitFor(), as the event hook may wait in turn; it is put back
    // below.
    QEventLoop *const outer = std::exchange(m_waiting, &loop);
    // The search comes before the timer check, so an event already recorded returns at once and
    // one that arrives just as the time runs out still counts.
    while (!found() && timeout.isActive())
        loop.exec();
    m_waiting = outer;
    return index;
}

VpnBackend &EngineLab::backend()
{
    return *m_parts->client->backend();
}

QNetworkAccessManager &EngineLab::networkAccessManager()
{
    return m_parts->manager;
}

void EngineLab::addFrontend(const QSharedPointer<VpnFrontend> &frontend)
{
    m_parts->client->frontendDispatcher()->addFrontend(frontend);
}

const QList<RecordedCall> &EngineLab::calls() const
{
    // This is the live list and not a copy: its size, read before a request, serves as the start
    // index for waitFor().
    return m_parts->frontend->calls;
}

QByteArray EngineLab::frontendBytes() const
{
    return m_parts->frontendBytes;
}

QString EngineLab::snapshot()
{
    ScopedRoot root;
    return NetworkLab::snapshot();
}

QString EngineLab::applicationDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString EngineLab::installProgram(const QString &builtPath)
{
    // Read first: the mount may hide the build's own copy.
    QFile built(builtPath);
    if (!built.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray content = built.readAll();
    if (!prepareApplicationDirectory())
        return QString();
    ScopedRoot root;
    // Only the file name is kept, so "/build/x/probe" becomes "probe" beside the launchers.
    const QString path = applicationDirectory() + '/' + QFileInfo(builtPath).fileName();
    QFile installed(path);
    // A copy that is already there may still run (text busy); keep it.
    if (installed.open(QIODevice::ReadOnly) && installed.readAll() == content)
        return path;
    // The comparison may have left the file open for reading, and an open QFile cannot be opened
    // again for writing.
    installed.close();
    // A short write counts as a failure, like a failed open or mode change, and gives an empty
    // path. The mode is set explicitly, so the umask does not decide whether the test user may run
    // the program.
    if (!installed.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || installed.write(content) != content.size()
        || !installed.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther))
        return QString();
    return path;
}

} // namespace kelvoran::test
