/*
 * Serves as a frontend that shows nothing: it logs the backend's events and keeps process-wide
 * data in step with them. Messages that carry server lists replace the global site and stealth
 * server lists. The location lookup is stopped when a connection start begins and asked again when
 * the VPN has terminated. The other events leave no trace but their log line.
 */
#include "shell/DaemonVpnFrontend.h"

#include "messaging/AdvertisementMessage.h"
#include "messaging/DisconnectedState.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnTerminationReport.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/StealthServerLocation.h"
#include "web/WhatIsMyLocation.h"

#include <QDebug>

namespace {

// Spells the flag out for the log lines below.
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The lookup object is only pointed to, and the handlers use it without a null check, so it must
// be valid and outlive the events sent here.
DaemonVpnFrontend::DaemonVpnFrontend(WhatIsMyLocation *whatIsMyLocation)
    : m_whatIsMyLocation(whatIsMyLocation)
{
}

void DaemonVpnFrontend::vpnDisconnectedState(const DisconnectedState &message)
{
    qDebug() << "Daemon::vpndisconnectedState";
    // The global accessor's result is assigned to, so the whole list is replaced, not merged: a
    // site missing from the message is gone afterwards. The stealth servers come from the same
    // message, which keeps both lists at one state.
    globalServerSiteDetailsLists() = message.allServersDetails();
    globalStealthServerLocations() = message.allStealthServers();
}

void DaemonVpnFrontend::vpnStartupProgress(const VpnStartupProgress &message)
{
    qDebug() << "Daemon::vpnStartupProgress - " << message.progressMessage();
    // Only the first step of a start stops the lookup; later progress messages are just logged.
    if (message.isInit())
        m_whatIsMyLocation->stop();
}

void DaemonVpnFrontend::vpnStartupResult(const VpnStartupResult &)
{
    qDebug() << "Daemon::vpnStartupResult";
}

void DaemonVpnFrontend::vpnConnectionState(const ConnectedState &)
{
    qDebug() << "Daemon::vpnConnectionState";
}

void DaemonVpnFrontend::error(const VpnFrontendErrorMessage &message)
{
    qDebug() << "Daemon::error - " << message.message() << " , " << message.informativeText();
}

void DaemonVpnFrontend::fatalError(const VpnFrontendErrorMessage &message)
{
    qDebug() << "Daemon::fatalError - " << message.message() << " , " << message.informativeText();
}

void DaemonVpnFrontend::vpnTerminated(const VpnTerminationReport &message)
{
    qDebug() << "Daemon::vpnTerminated"
             << " - failed to start flag: " << yesNo(message.isFailedToStart())
             << " - password request flag: " << yesNo(message.isPasswordRequest());
    // The flags above are only logged, so the location is asked again after a failed start or a
    // password request too, not just after a normal end.
    m_whatIsMyLocation->queryMyLocation();
}

void DaemonVpnFrontend::dismissFrontendMessage(quint64 messageId)
{
    qDebug() << "Daemon::dismissFrontendMessage - id " << messageId;
}

void DaemonVpnFrontend::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    qDebug() << "Daemon::vpnPasswordRequest - authRetry " << message.authRetry();
}

void DaemonVpnFrontend::byteCount(const ByteCount &)
{
    qDebug() << "Daemon::byteCount";
}

void DaemonVpnFrontend::newConfigDownloaded(const NewConfigDownloadedMessage &message)
{
    qDebug() << "Daemon::newConfigDownloaded - user logged in status "
             << yesNo(message.loginStatus());
    // The lists are taken over whatever the login status says; it serves the log line alone.
    globalServerSiteDetailsLists() = message.allServersDetails();
    globalStealthServerLocations() = message.allStealthServers();
}

void DaemonVpnFrontend::advertisement(const AdvertisementMessage &message)
{
    // Only the banner's text and the announcement's title are logged; nothing is kept or shown.
    qDebug() << "Daemon::advertisement - Banner: " << message.banner().text();
    qDebug() << "Daemon::advertisement - Announcement: " << message.announcement().title();
}
