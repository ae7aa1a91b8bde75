#include "openvpn/FireWallWarningHandler.h"

#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"

FireWallWarningHandler::FireWallWarningHandler(
    VpnFrontend &frontend, QSharedPointer<ConnectionParameters> parameters)
    : m_frontend(frontend), m_parameters(std::move(parameters))
{
}

void FireWallWarningHandler::onOpenVpnStarted(QProcess &)
{
    m_started = true;
}

void FireWallWarningHandler::onManagementConnected()
{
    m_managementConnected = true;
}

void FireWallWarningHandler::onOpenVpnTerminated()
{
    // A run ended before its program started has no connection to miss.
    if (m_managementConnected || !m_started)
        return;
    // Never reset: a second termination report warns no more.
    m_managementConnected = true;
    m_frontend.error(VpnFrontendErrorMessage::createError(m_parameters,
        QStringLiteral("Could not connect to the VPN management socket.\nPlease check your "
                       "firewall settings!"),
        QString()));
}
