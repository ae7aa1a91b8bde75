#pragma once

#include "StartupFixture.h"

#include "backend/VpnBackendImpl.h"
#include "events/HandlerList.h"
#include "settings/UserStatistics.h"
#include "web/KelvoranAPIClient.h"

#include <QDebug>
#include <memory>

namespace kelvoran::test {

// Marks a step of the engine in the log, where it lands among the engine's
// own lines, so that one capture gives the order of everything.
inline void mark(const QString &step)
{
    qDebug().noquote() << "mark:" + step;
}

// What a frontend-bound call tells apart, in one line: "password retry=0
// user=bob", "newconfig login=false error=", "error text | info".
inline QString described(const RecordedCall &call)
{
    const QJsonObject &json = call.json;
    if (call.text == "password") {
        return QStringLiteral("password retry=%1 user=%2")
            .arg(json.value("authretry").toInt())
            .arg(json.value("username").toString());
    }
    if (call.text.startsWith("newconfig:")) {
        return QStringLiteral("newconfig login=%1 error=%2")
            .arg(json.value("login-status").toBool() ? "true" : "false")
            .arg(json.value("login-status-error").toString());
    }
    if (call.text == "error")
        return "error " + json.value("message").toString() + " | "
            + json.value("informative-text").toString();
    if (call.text == "connected")
        return "connected " + json.value("state").toString();
    return call.text;
}

inline QStringList described(const QList<RecordedCall> &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls)
        lines << described(call);
    return lines;
}

// The recording OS layer that also marks the steps the engine takes at start.
class EngineOs : public StartupOs {
public:
    void installSigTermHandler() override
    {
        statisticsAtSignalHandler = !UserStatistics::instance().isEmpty();
        mark("signal handler");
    }
    void removeLeftoverFirewallChains() override
    {
        calls << "leftover chains";
        mark(calls.last());
    }
    void removeLeftoverHostRoutes() override
    {
        calls << "leftover host routes";
        mark(calls.last());
    }
    bool unbindIpv6() override { return marked(StartupOs::unbindIpv6()); }
    bool addSimpleProtectiveSplittedRoutes() override
    {
        return marked(StartupOs::addSimpleProtectiveSplittedRoutes());
    }
    bool removeSimpleProtectiveSplittedRoutes() override
    {
        return marked(StartupOs::removeSimpleProtectiveSplittedRoutes());
    }
    bool addSimpleProtectiveSplittedIpv6Routes() override
    {
        return marked(StartupOs::addSimpleProtectiveSplittedIpv6Routes());
    }
    bool removeSimpleProtectiveSplittedIpv6Routes() override
    {
        return marked(StartupOs::removeSimpleProtectiveSplittedIpv6Routes());
    }
    void setNameServersToUpInterfaces(const QString &layer, const QStringList &servers) override
    {
        StartupOs::setNameServersToUpInterfaces(layer, servers);
        mark(calls.last());
    }
    void restoreNameServers(const QString &layer) override
    {
        StartupOs::restoreNameServers(layer);
        mark(calls.last());
    }

    bool statisticsAtSignalHandler = false;

private:
    bool marked(bool result)
    {
        mark(calls.last());
        return result;
    }
};

// Counts the update checks and marks them.
class RecordingConfigSource : public WebConfigSource {
public:
    RecordingConfigSource() : WebConfigSource(nullptr, "Kelvoran", SemanticVersion(), QString()) { }
    void checkForUpdate() override
    {
        ++checks;
        statisticsAtCheck = !UserStatistics::instance().isEmpty();
        mark("update check");
    }
    int checks = 0;
    bool statisticsAtCheck = false;
};

// The engine's peers but the OS layer, recording, and the engine built on them.
struct EnginePeers {
    EnginePeers()
    {
        frontend.onEvent
            = [this](const QString &) { mark("frontend " + described(frontend.calls.last())); };
    }

    // For an owner that takes a plain pointer; the frontend is the recording
    // one unless given.
    VpnBackendImpl *build(OsAbstraction &os, DnsStack &dnsStack, VpnFrontend *target = nullptr)
    {
        return new VpnBackendImpl(
            &os, &dnsStack, target ? target : &frontend, nullptr, &versionClient,
            useTestEnvironment, &configSource, &publicIp, runModeHandlers,
            [] { mark("init hook"); }, [] { mark("ready hook"); }, &apiClient);
    }

    RecordingFrontend frontend;
    LifeCycleClient versionClient { nullptr, "Kelvoran", SemanticVersion(), QString(), QString(),
        QString() };
    RecordingConfigSource configSource;
    RecordingPublicIp publicIp;
    QSharedPointer<HandlerList> runModeHandlers = QSharedPointer<HandlerList>::create();
    KelvoranAPIClient apiClient { QString(), nullptr, "Kelvoran", QString() };
    bool useTestEnvironment = false;
};

// The same with the recording OS layer.
struct EngineParts : EnginePeers {
    std::unique_ptr<VpnBackendImpl> engine(VpnFrontend *target = nullptr)
    {
        return std::unique_ptr<VpnBackendImpl>(build(target));
    }
    VpnBackendImpl *build(VpnFrontend *target = nullptr)
    {
        return EnginePeers::build(os, dnsStack, target);
    }

    EngineOs os;
    DnsStack dnsStack { &os };
};

} // namespace kelvoran::test
