#pragma once

#include "model/ConnectionParameterInterface.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/KelvoranServerSite.h"
#include "settings/ConnectionSettingsWriter.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class BackendSettings;
class OpenVpnLifeCycleHandler;
class OsAbstraction;
class VpnStartupSupport;
class VpnStateTracker;

// The backend's description of one connection attempt: the site, the tunnel
// type and the options chosen. Held through QSharedPointer, since every
// frontend-bound message carries the one of its attempt; after construction
// only the embedded site changes (assign, loadSiteSettings). No choice is the
// null object, never a null pointer.
class ConnectionParameters : public ConnectionParameterInterface, public ConnectionSettingsWriter {
public:
    // The JSON key of the routing-program check, shared by every tunnel type
    // whose JSON form carries it.
    static const QString routingProgramCheckKey;

    virtual ~ConnectionParameters() = default;

    // Only OpenConnect reaches its server another way.
    const ConnectVia *openConnectConnectVia() const override;

    // Stores the attempt as the user's current choice.
    virtual void save(BackendSettings &settings) const = 0;
    // Whether the start-up checks the routing program first; the GUI clears
    // it to retry an attempt whose result asked for that.
    virtual bool needsRoutingProgramCheck() const = 0;
    // The same attempt with only the routing-program check replaced.
    virtual QSharedPointer<ConnectionParameters> cloneShared(
        bool needsRoutingProgramCheck) const = 0;
    // The start-up strategy of the tunnel type, owned by the caller. Throws
    // std::logic_error while no StartupProductCreator is installed.
    virtual QSharedPointer<VpnStartupSupport> createStartupSupport(OsAbstraction *os) const = 0;
    virtual KelvoranServerSite serverSite() const = 0;
    // Several lines for the log and for the fatal-error message the user sees.
    virtual QString toString() const = 0;
    // The ids of the start-up steps that prepare and start the tunnel.
    virtual QString prepareStepId() const = 0;
    virtual QString startingStepId() const = 0;
    // The handler that applies the cipher settings and reports TLS details.
    // Throws std::logic_error while no StartupProductCreator is installed.
    virtual QSharedPointer<OpenVpnLifeCycleHandler> createCipherHandler(
        VpnStateTracker *stateTracker) const = 0;
    virtual BackendOpenVpnConfigCipher cipherSettings() const = 0;
    virtual int wireGuardPort() const = 0;
    // The servers to try, host names or addresses.
    virtual QStringList remoteHosts() const = 0;
    // Takes the record of the same site as updated by a host look-up.
    virtual void assign(const KelvoranServerSite &site) = 0;

protected:
    ConnectionParameters() = default;
    ConnectionParameters(const ConnectionParameters &) = default;
    ConnectionParameters &operator=(const ConnectionParameters &) = default;
};
