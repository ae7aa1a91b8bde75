/*
 * Queries the configuration at each CONNECTED and starts a repeating timer for the later queries.
 * Reconnecting or exiting only stops that timer, so no tick comes until the next CONNECTED. A
 * failed start, the tunnel's end and destruction also clear the stored credentials.
 */
#include "openvpn/KelvoranAPIClientHandler.h"

#include "web/KelvoranAPIClient.h"
#include "web/VpnCredentials.h"

KelvoranAPIClientHandler::KelvoranAPIClientHandler(KelvoranAPIClient &client, int refreshIntervalMs)
    : m_client(client), m_refreshInterval(refreshIntervalMs)
{
    connect(&m_timer, &QTimer::timeout, this, &KelvoranAPIClientHandler::onQueryKelvoranAPI);
}

KelvoranAPIClientHandler::~KelvoranAPIClientHandler()
{
    tunnelEnded();
}

void KelvoranAPIClientHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void KelvoranAPIClientHandler::onConnected(OpenVpnState &)
{
    m_client.queryConfiguration();
    // Restarts the count when it runs already.
    m_timer.start(m_refreshInterval);
}

void KelvoranAPIClientHandler::onReconnecting(OpenVpnState &)
{
    m_timer.stop();
}

void KelvoranAPIClientHandler::onExiting(OpenVpnState &)
{
    m_timer.stop();
}

void KelvoranAPIClientHandler::onOpenVpnFailedToStart()
{
    tunnelEnded();
}

void KelvoranAPIClientHandler::onOpenVpnTerminated()
{
    tunnelEnded();
}

void KelvoranAPIClientHandler::tunnelEnded()
{
    m_timer.stop();
    // The tunnel's password stays in memory no longer than the tunnel.
    clearVpnCredentials();
}

// Unlike the query at CONNECTED, a tick asks only for a query that is due.
void KelvoranAPIClientHandler::onQueryKelvoranAPI()
{
    m_client.queryConfigurationIfDue();
}
