/*
 * Follows the tunnel's life with two DNS layers and an optional blocker. The first layer is pushed
 * before the program starts, the second when the interface comes up, and each is popped at the
 * matching end. The blocker depends on the state events instead: CONNECTED makes it, and
 * reconnecting or ending drops it.
 */
#include "openvpn/DnsHandler.h"

#include "events/AbstractManagementSocket.h"
#include "events/AbstractVpnCommand.h"
#include "events/UpDownEnvironment.h"
#include "protection/DnsStack.h"
#include "protection/VpnInterface.h"
#include "settings/BackendSettings.h"
#include "settings/DnsPreferenceAction.h"

#include <QDebug>

DnsHandler::DnsHandler(QSharedPointer<VpnInterface> interface, DnsStack &dnsStack,
    AbstractManagementSocket &tunnel, bool blockOutsideDns)
    : m_interface(std::move(interface)),
      m_dnsStack(dnsStack),
      m_tunnel(tunnel),
      m_blockOutsideDns(blockOutsideDns)
{
}

DnsHandler::~DnsHandler()
{
    m_blocker.reset();
}

void DnsHandler::onOpenVpnPrepareArguments(AbstractVpnCommand &command)
{
    BackendSettings settings;
    // Pushed before the start is allowed. On failure the command is refused and the up and down
    // notifications, which onUp() and onDown() rely on, are not requested.
    if (!m_dnsStack.pushBeforeConnect(nameServersForDnsActionBeforeConnect(settings))) {
        command.refuseStart();
        return;
    }
    command.enableUpDownNotification();
}

void DnsHandler::onOpenVpnFailedToStart()
{
    ended();
}

void DnsHandler::onOpenVpnTerminated()
{
    ended();
}

void DnsHandler::ended()
{
    // Both endings come here, also when onDown() never ran.
    m_dnsStack.popTo(QStringLiteral("beforeConnect"));
    unblockOutsideDns();
}

void DnsHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void DnsHandler::onConnected(OpenVpnState &)
{
    // A repeated CONNECTED keeps the blocker it already has.
    if (!m_blockOutsideDns || m_blocker)
        return;
    qDebug() << "Blocking outside DNS";
    // Null when no blocker can be made; the next CONNECTED tries again.
    m_blocker = m_interface->createOutsideDnsBlocker();
}

void DnsHandler::onReconnecting(OpenVpnState &)
{
    unblockOutsideDns();
}

void DnsHandler::unblockOutsideDns()
{
    // Without the option no blocker was ever made, so there is nothing to drop or log.
    if (!m_blockOutsideDns)
        return;
    qDebug() << "Unblocking outside DNS";
    m_blocker.reset();
}

void DnsHandler::onUp(UpDownEnvironment &environment)
{
    // Set first, because the interface is handed to the stack below and has to know its device by
    // then.
    m_interface->setInterfaceName(environment.deviceName());
    BackendSettings settings;
    QStringList nameServers;
    const DnsPreferenceAction afterConnect = settings.dnsActionAfterConnect();
    // The order is the precedence: the ad-blocking servers win over the user's after-connect
    // choice, and that wins over servers pushed by the tunnel. Pushed servers count only when the
    // preference is the pushed value.
    if (settings.isAdBlockingDnsPreferred()) {
        nameServers = DnsPreferenceAction::adBlockingDns().nameServers();
    } else if (afterConnect.dnsPreference() != DnsPreferenceAction::pushedValue) {
        nameServers = nameServersForDnsActionAfterConnect(settings);
    } else if (environment.hasDnsServers()) {
        // Only plain addresses get here: the environment drops anything else.
        nameServers = environment.dnsServers();
    } else {
        // With nothing pushed, no second layer is added and the one from before the connection
        // stays in force.
        return;
    }
    if (!m_dnsStack.pushAfterConnect(m_interface, nameServers)) {
        qWarning() << "Stopping the tunnel: its name servers cannot be set";
        // The program is already running here, so unlike in the preparation the start can't be
        // refused and the tunnel is told to terminate.
        m_tunnel.sendSigTerm();
    }
}

void DnsHandler::onDown(UpDownEnvironment &)
{
    // Takes back only the after-connect layer; the earlier one stays until the tunnel has ended,
    // so a reconnecting tunnel still has it.
    m_dnsStack.popTo(QStringLiteral("afterConnect"));
}
