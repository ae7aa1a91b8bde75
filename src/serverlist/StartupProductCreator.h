#pragma once

#include <QSharedPointer>
#include <memory>

class BackendOpenVpnConfigCipher;
class ConnectVia;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class VpnStartupSupport;
class VpnStateTracker;

// Makes what the start-up of an attempt needs from the connection parameters:
// the start-up support of the tunnel type and the cipher handler. Those live in
// the libraries above this one, which implement this interface; the backend
// installs it once. The types are only declared here, and a shared pointer
// releases them without seeing their definitions.
class StartupProductCreator {
public:
    virtual ~StartupProductCreator() = default;

    // Each start-up support has one owner, the caller.
    virtual QSharedPointer<VpnStartupSupport> createOpenVpnStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const = 0;
    virtual QSharedPointer<VpnStartupSupport> createOpenConnectStartupSupport(
        OsAbstraction *os, const ConnectVia *connectVia) const = 0;
    virtual QSharedPointer<VpnStartupSupport> createWireGuardStartupSupport(
        OsAbstraction *os) const = 0;
    virtual QSharedPointer<VpnStartupSupport> createIpSecStartupSupport(
        OsAbstraction *os) const = 0;
    virtual QSharedPointer<VpnStartupSupport> createNullStartupSupport() const = 0;

    // tunnelTypeNumber tells the handler the kind: 0 OpenVPN, 1 OpenConnect,
    // 2 WireGuard.
    virtual QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        const BackendOpenVpnConfigCipher &cipherSettings, VpnStateTracker *stateTracker,
        int tunnelTypeNumber) const = 0;
    virtual QSharedPointer<OpenVpnLifeCycleHandler> createNullHandler() const = 0;

    // Replaces the creator of the process; nullptr removes it.
    static void install(std::unique_ptr<StartupProductCreator> creator);
    static bool isInstalled();
    // Throws std::logic_error naming the product asked for when none is
    // installed: a start-up without its support cannot be allowed to go on.
    static const StartupProductCreator &installed(const char *product);
};
