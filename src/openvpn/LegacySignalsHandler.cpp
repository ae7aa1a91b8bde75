/*
 * Acts on the machine and informs the frontend as a tunnel connects, ends or meets a fatal error.
 * State reports are dispatched by kind, and CONNECTED switches on what the end later undoes. A
 * failed start and a termination share one routine, which sends its report last. Each event builds
 * its own settings object instead of sharing one.
 */
#include "openvpn/LegacySignalsHandler.h"

#include "messaging/ByteCount.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnTerminationReport.h"
#include "os/OsAbstraction.h"
#include "os/executeFireAndForget.h"
#include "settings/BackendSettings.h"
#include "web/LifeCycleClient.h"
#include "web/WebConfigSource.h"

#include <QDebug>

LegacySignalsHandler::LegacySignalsHandler(VpnFrontend &frontend, OsAbstraction &os,
    LifeCycleClient &lifeCycleClient, WebConfigSource &configSource,
    QSharedPointer<ConnectionParameters> parameters, FireAndForgetSink errorSender)
    : m_frontend(frontend),
      m_os(os),
      m_lifeCycleClient(lifeCycleClient),
      m_configSource(configSource),
      m_parameters(std::move(parameters)),
      m_errorSender(std::move(errorSender))
{
}

void LegacySignalsHandler::onOpenVpnFailedToStart()
{
    tunnelEnded(true);
}

void LegacySignalsHandler::onOpenVpnTerminated()
{
    tunnelEnded(false);
}

// The flag changes only the report: the after-disconnect script, if enabled, also runs for a
// tunnel that never came up.
void LegacySignalsHandler::tunnelEnded(bool failedToStart)
{
    BackendSettings settings;
    if (settings.preventWebRtcLeak())
        m_os.stopWebRtcLeakPrevention();
    // Not tied to a setting, so it runs at every end.
    m_os.onVpnTerminated();
    if (settings.isAfterDisconnectScriptEnabled())
        executeFireAndForget(QStringLiteral("After Disconnect Script"),
            settings.externalScriptTimeout(), settings.pathToAfterDisconnectScript(),
            m_errorSender);
    const VpnTerminationReport report(m_parameters);
    m_frontend.vpnTerminated(failedToStart ? report.withFailedToStart() : report);
}

void LegacySignalsHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void LegacySignalsHandler::onConnected(OpenVpnState &)
{
    // The leak prevention is started before the checks and the script.
    BackendSettings settings;
    if (settings.preventWebRtcLeak())
        m_os.startWebRtcLeakPrevention();
    m_lifeCycleClient.checkVersion();
    m_configSource.checkForUpdate();
    if (settings.isAfterConnectScriptEnabled())
        executeFireAndForget(QStringLiteral("After Connect Script"),
            settings.externalScriptTimeout(), settings.pathToAfterConnectScript(), m_errorSender);
}

void LegacySignalsHandler::onByteCount(const ByteCount &byteCount)
{
    m_frontend.byteCount(byteCount);
}

// The two texts below are only logged, and only on an exact match: the same words with anything
// added are reported as fatal.
void LegacySignalsHandler::onFatal(const QString &message)
{
    // Both come with a tunnel whose end is reported anyway.
    if (message
            == QLatin1String(
                "ERROR: could not read Auth username/password/ok/string from management interface")
        || message == QLatin1String("Blocking DNS failed!")) {
        qDebug() << message;
        return;
    }
    // Stopped without waiting for the tunnel's end. tunnelEnded() stops it again if the
    // termination follows, so the stop has to bear being repeated.
    if (BackendSettings().preventWebRtcLeak())
        m_os.stopWebRtcLeakPrevention();
    m_frontend.fatalError(VpnFrontendErrorMessage::createFatalError(m_parameters, message));
}
