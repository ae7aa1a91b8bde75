#pragma once

#include "RecordingOsAbstraction.h"
#include "RecordingPeers.h"

#include "backend/OpenVpnVpnStartupSupport.h"
#include "backend/StartupSupportCreator.h"
#include "backend/VpnProcess.h"
#include "backend/VpnStartupImpl.h"
#include "events/AbstractManagementSocket.h"
#include "events/HandlerList.h"
#include "events/NullHandler.h"
#include "events/VpnStateTracker.h"
#include "messaging/ConnectedState.h"
#include "openvpn/OnVpnTerminatedHandler.h"
#include "os/BlackHoleRouteManager.h"
#include "protection/DnsStack.h"
#include "protection/IpPoolList.h"
#include "protection/LanBlokerAbstract.h"
#include "serverlist/NullConnectionParameters.h"
#include "settings/BackendSettings.h"
#include "web/LifeCycleClient.h"
#include "web/WebConfigSource.h"
#include "web/WhatIsMyIp.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <cstdlib>
#include <cxxabi.h>
#include <functional>
#include <memory>
#include <typeinfo>

namespace kelvoran::test {

// The class of an object as written in the code.
inline QString className(const OpenVpnLifeCycleHandler &handler)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(typeid(handler).name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 ? name.get() : typeid(handler).name());
}

// Deletes what deleteLater left, also what the deletions themselves leave.
inline void releaseDeferred()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline QStringList times(int count, const QString &text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

inline QStringList classNames(const HandlerList &handlers)
{
    QStringList names;
    for (const QSharedPointer<OpenVpnLifeCycleHandler> &handler : handlers.handlers())
        names << className(*handler);
    return names;
}

// Records the start-up progress as "STEP STATE" ("INIT_CONNECTION INIT",
// "CHECKING_DEFAULT_ROUTE PROGRESSING"); onProgress runs after each record,
// so a test can make the user act at a chosen step.
class RecordingStateTracker : public VpnStateTracker {
public:
    // "CONNECTED SUCCESS 198.51.100.130 198.51.100.10".
    void updateState(const QString &state, const QString &cause, const QString &localIp,
        const QString &remoteIp) override
    {
        states << QStringList { state, cause, localIp, remoteIp }.join(' ');
    }
    void updateTlsInfo(bool, const QString &, const QString &) override { }
    void resetPublicIp() override { }
    void updatePublicIp(ConnectedState::PublicIpDetectionState, const QHostAddress &, int) override
    {
    }
    void sendStartupProgress(const VpnStartupProgress &progress) override
    {
        const QString text = progress.progressMessage() + ' '
            + progressStateToString(progress.state()).mid(QStringLiteral("PROGRESS_STATE_").size());
        this->progress << text;
        if (onProgress)
            onProgress(text);
    }
    void updateDtlsInfo(const QString &, const QString &) override { }
    void vpnProcessTerminated() override { ++terminations; }

    QStringList states;
    int terminations = 0;
    QStringList progress;
    std::function<void(const QString &text)> onProgress;
};

// Stands for the handler the process's signal handling appends.
class ProcessSignalHandler : public NullHandler { };

// A kill switch that notes its life in a list: "look-ups" when made, "look-ups
// gone" when it goes.
class RecordedGuard : public LanBlokerAbstract {
public:
    RecordedGuard(const QSharedPointer<QStringList> &events, const QString &form)
        : m_events(events), m_form(form)
    {
        m_events->append(form);
    }
    ~RecordedGuard() override { m_events->append(m_form + " gone"); }

private:
    // Shared: a guard may outlive the test's OS layer.
    QSharedPointer<QStringList> m_events;
    QString m_form;
};

// A tun interface whose kill switch is recorded as "tunnel".
class GuardingVpnInterface : public RecordingVpnInterface {
public:
    GuardingVpnInterface(
        const QString &name, QStringList *calls, const QSharedPointer<QStringList> &guards)
        : RecordingVpnInterface(name, calls), m_guards(guards)
    {
    }
    QSharedPointer<LanBlokerAbstract> createLanBlocker() override
    {
        return QSharedPointer<RecordedGuard>::create(m_guards, "tunnel");
    }

private:
    QSharedPointer<QStringList> m_guards;
};

// An OS layer whose answers a test sets; it records the name-server routes
// and black-hole routes ("protect dns", "blackhole add", "blackhole6 remove")
// beside RecordingOsAbstraction's calls.
class StartupOs : public RecordingOsAbstraction {
public:
    bool hasDefaultRoute() override
    {
        return defaultRouteAfter >= 0 && ++routeQuestions > defaultRouteAfter;
    }
    bool checkRoutingTableManagerProgram() override { return routingToolWorks; }
    bool isTunTapProblemDetected() override { return tunTapProblem; }
    bool isFirewallAlreadyActive() override { return firewallActive; }
    void protectRoutesToDns() override { calls << "protect dns"; }
    void removeRoutesToDns() override { calls << "remove dns"; }
    void registerSigTermHandler(HandlerList &handlers) override
    {
        handlers.append(QSharedPointer<ProcessSignalHandler>::create());
    }
    // The attempt's guards, in their own list: "look-ups", "look-ups https",
    // "narrowed"; callsAtGuard: how many calls came before the first.
    QSharedPointer<LanBlokerAbstract> createAttemptGuard(
        const QStringList &, const LookUpAllowance &lookUps) override
    {
        if (guards->isEmpty())
            callsAtGuard = calls.size();
        if (!lookUps.isEmpty())
            lookUpNameServers = lookUps.nameServers;
        return QSharedPointer<RecordedGuard>::create(guards,
            QString(lookUps.isEmpty() ? "narrowed" : "look-ups") + (lookUps.https ? " https" : ""));
    }
    QSharedPointer<VpnInterface> createOpenVpnInterface() override
    {
        const auto made = QSharedPointer<GuardingVpnInterface>::create("tun0", &calls, guards);
        interface = made;
        return made;
    }
    QSharedPointer<VpnInterface> createOpenConnectInterface() override
    {
        const auto made = QSharedPointer<RecordingVpnInterface>::create("kelvoran-oc", &calls);
        interface = made;
        return made;
    }
    bool addSimpleProtectiveSplittedRoutes() override { return route("blackhole add"); }
    bool removeSimpleProtectiveSplittedRoutes() override { return route("blackhole remove"); }
    bool addSimpleProtectiveSplittedIpv6Routes() override { return route("blackhole6 add"); }
    bool removeSimpleProtectiveSplittedIpv6Routes() override { return route("blackhole6 remove"); }

    // Polls without a default route before it appears; -1: never.
    int defaultRouteAfter = 0;
    int routeQuestions = 0;
    bool routingToolWorks = true;
    bool tunTapProblem = false;
    bool firewallActive = false;
    QWeakPointer<VpnInterface> interface;
    QSharedPointer<QStringList> guards = QSharedPointer<QStringList>::create();
    int callsAtGuard = -1;
    // Those the last guard with look-ups let through.
    QStringList lookUpNameServers;

private:
    bool route(const QString &call)
    {
        calls << call;
        return true;
    }
};

// A driver that counts its starts and stops and keeps the credentials it is
// given ("user/password"); it runs while the test says so. One that fails at
// once reports its failure inside startVPN, as a process that cannot even be
// forked does.
class RecordingTunnel : public AbstractManagementSocket {
public:
    RecordingTunnel(const QSharedPointer<HandlerList> &handlers, bool failsAtOnce)
        : handlers(handlers), failsAtOnce(failsAtOnce)
    {
    }
    void startVPN() override
    {
        ++starts;
        if (failsAtOnce)
            handlers->onOpenVpnFailedToStart();
    }
    bool isRunning() const override { return running; }
    void sendSigTerm() override { ++stops; }
    void sendUsernamePassword(const QString &user, const QString &password) override
    {
        credentials << user + '/' + password;
    }

    const QSharedPointer<HandlerList> handlers;
    const bool failsAtOnce;
    int starts = 0;
    int stops = 0;
    bool running = false;
    QStringList credentials;
};

// What the OpenVPN support made for an attempt, and what it saw then.
struct MadeForAttempt {
    QPointer<RecordingTunnel> tunnel;
    int tunnelsMade = 0;
    QWeakPointer<HandlerList> handlers;
    int handlersWhenTunnelMade = -1;
    QString poolsWhenTunnelMade;
    // The pool list the attempt fills, when the test wants to see it then.
    const IpPoolList *pools = nullptr;
    bool wireGuardProblem = false;
    bool tunnelFailsAtOnce = false;
};

// The real OpenVPN support with a recording driver in place of OpenVPN.
class RecordingOpenVpnSupport : public OpenVpnVpnStartupSupport {
public:
    RecordingOpenVpnSupport(OsAbstraction *os, const ConnectVia *connectVia, MadeForAttempt &made)
        : OpenVpnVpnStartupSupport(os, connectVia), m_made(made)
    {
    }
    bool isWireGuardProblemDetected() override { return m_made.wireGuardProblem; }
    QSharedPointer<AbstractManagementSocket> createTunnel(const QSharedPointer<VpnInterface> &,
        VpnFrontend &, const QSharedPointer<ConnectionParameters> &,
        const QSharedPointer<HandlerList> &handlers, QNetworkAccessManager *) override
    {
        m_made.handlers = handlers;
        m_made.handlersWhenTunnelMade = handlers->handlers().size();
        if (m_made.pools)
            m_made.poolsWhenTunnelMade = m_made.pools->toString();
        auto *tunnel = new RecordingTunnel(handlers, m_made.tunnelFailsAtOnce);
        m_made.tunnel = tunnel;
        ++m_made.tunnelsMade;
        return QSharedPointer<RecordingTunnel>(tunnel, &QObject::deleteLater);
    }

private:
    MadeForAttempt &m_made;
};

class RecordingSupportCreator : public StartupSupportCreator {
public:
    explicit RecordingSupportCreator(MadeForAttempt &made) : m_made(made) { }
    QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const override
    {
        return QSharedPointer<RecordingOpenVpnSupport>::create(os, connectVia, m_made);
    }

private:
    MadeForAttempt &m_made;
};

// Remembers the site it is told of and asks no service.
class RecordingPublicIp : public WhatIsMyIp {
public:
    RecordingPublicIp() : WhatIsMyIp(nullptr, "Kelvoran", SemanticVersion(), QString()) { }
    void setServerSite(const KelvoranServerSite &site) override { sites << site.serverSiteId(); }
    void queryMyIp() override { }

    QStringList sites;
};

// What the engine hands a start-up and its start, with recording peers, and
// what the start answers.
struct StartupPeers {
    StartupPeers()
    {
        // Look-ups would leave the test's namespace; the tests that want one ask.
        settings.setLookupHostnameBeforeConnecting(false);
    }

    // Polls every millisecond by default, warns after the twentieth poll.
    // Without a network manager no web client can ask anything.
    std::unique_ptr<VpnStartupImpl> startup(const QSharedPointer<ConnectionParameters> &parameters,
        OsAbstraction &os, DnsStack &dnsStack, const StartupWaitTiming &timing = { 1, 20 },
        SecureNetworkAccessManager *networkAccessManager = nullptr)
    {
        return std::make_unique<VpnStartupImpl>(settings, parameters, networkAccessManager,
            frontend, tracker, os, dnsStack, pools, runModeHandlers, terminationHandler, timing);
    }

    QSharedPointer<VpnProcess> start(VpnStartup &startup, BlackHoleRouteManager &blackHoleRoutes)
    {
        return startup.start(credentials, blackHoleRoutes, connectedState, versionClient,
            configSource, publicIp, [this](const QString &message, const QString &info) {
                errors << message + ": " + info;
            });
    }

    // "RESULT_TYPE_RUNNING VPN started": the result the process gives the frontends.
    QString outcome(VpnProcess &process)
    {
        RecordingFrontend results;
        process.sendStartupResult(results);
        if (results.calls.size() != 1)
            return QStringLiteral("%1 results").arg(results.calls.size());
        const QJsonObject result = results.calls[0].json;
        lastResult = result;
        return result.value("result-type").toString() + ' ' + result.value("message").toString();
    }

    QList<RecordedCall> callsNamed(const QString &text) const
    {
        QList<RecordedCall> named;
        for (const RecordedCall &call : frontend.calls) {
            if (call.text == text)
                named << call;
        }
        return named;
    }

    BackendSettings settings;
    RecordingFrontend frontend;
    RecordingStateTracker tracker;
    IpPoolList pools;
    QSharedPointer<HandlerList> runModeHandlers = QSharedPointer<HandlerList>::create();
    QSharedPointer<OnVpnTerminatedHandler> terminationHandler
        = QSharedPointer<OnVpnTerminatedHandler>::create(tracker);
    LifeCycleClient versionClient { nullptr, "Kelvoran", SemanticVersion(), QString(), QString(),
        QString() };
    WebConfigSource configSource { nullptr, "Kelvoran", SemanticVersion(), QString() };
    RecordingPublicIp publicIp;
    VpnStartup::Credentials credentials { "user", "secret" };
    ConnectedState connectedState { makeNullConnectionParameters(), false };
    QStringList errors;
    // The problem flags of the last result outcome() saw.
    int lastFlags() const
    {
        int flags = 0;
        const QList<QPair<int, QString>> keys {
            { 0x01, "error-routing-table-manager-program-check-failed" },
            { 0x04, "error-tuntap-problem-detected" }, { 0x08, "error-wireguard-problem-detected" },
            { 0x10, "error-mac-kelvoran-accessibility-failed" },
            { 0x20, "error-mac-firewall-already-active" }
        };
        for (const auto &key : keys) {
            if (lastResult.value(key.second).toBool())
                flags |= key.first;
        }
        return flags;
    }

    QJsonObject lastResult;
};

// The same with the recording OS layer.
struct StartupParts : StartupPeers {
    std::unique_ptr<VpnStartupImpl> startup(const QSharedPointer<ConnectionParameters> &parameters,
        const StartupWaitTiming &timing = { 1, 20 })
    {
        return StartupPeers::startup(parameters, os, dnsStack, timing);
    }
    QSharedPointer<VpnProcess> start(VpnStartup &startup)
    {
        return StartupPeers::start(startup, blackHoleRoutes);
    }

    StartupOs os;
    DnsStack dnsStack { &os };
    BlackHoleRouteManager blackHoleRoutes { os, {} };
};

} // namespace kelvoran::test
