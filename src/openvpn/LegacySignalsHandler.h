#pragma once

#include "events/NullHandler.h"
#include "events/OpenVpnStateNullHandler.h"
#include "os/FireAndForgetProcess.h"

#include <QSharedPointer>

class ConnectionParameters;
class LifeCycleClient;
class OsAbstraction;
class VpnFrontend;
class WebConfigSource;

// Turns the tunnel's events into side effects for the user: the after-connect
// and after-disconnect scripts, the WebRTC leak prevention, the version and
// configuration checks at CONNECTED, traffic counters, fatal errors and the
// termination report.
class LegacySignalsHandler : public NullHandler, public OpenVpnStateNullHandler {
public:
    // errorSender receives what goes wrong with a script, as a non-fatal error.
    LegacySignalsHandler(VpnFrontend &frontend, OsAbstraction &os, LifeCycleClient &lifeCycleClient,
        WebConfigSource &configSource, QSharedPointer<ConnectionParameters> parameters,
        FireAndForgetSink errorSender);

    void onOpenVpnFailedToStart() override;
    void onOpenVpnTerminated() override;
    void onState(OpenVpnState &state) override;
    void onByteCount(const ByteCount &byteCount) override;
    void onFatal(const QString &message) override;

    void onConnected(OpenVpnState &state) override;

private:
    void tunnelEnded(bool failedToStart);

    VpnFrontend &m_frontend;
    OsAbstraction &m_os;
    LifeCycleClient &m_lifeCycleClient;
    WebConfigSource &m_configSource;
    QSharedPointer<ConnectionParameters> m_parameters;
    FireAndForgetSink m_errorSender;
};
