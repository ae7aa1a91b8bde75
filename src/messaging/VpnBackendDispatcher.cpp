/*
 * Fans each backend command out to the registered backends, one after the other and on the
 * caller's stack. Every command goes through forEachBackend(), which passes the same argument by
 * reference to each backend, so nothing is copied, queued or stored for later. With no backend
 * registered a command does nothing.
 */
#include "messaging/VpnBackendDispatcher.h"

void VpnBackendDispatcher::addBackend(const QSharedPointer<VpnBackend> &backend)
{
    // There is no check for duplicates: a backend added twice gets each command twice.
    if (backend)
        m_backends.append(backend);
}

// A snapshot keeps the iteration valid and every backend alive when a backend
// changes the list while it handles the call.
template<typename Call> void VpnBackendDispatcher::forEachBackend(Call call)
{
    // The copy shares its data until the list changes, so it costs little. If the first of two
    // backends adds a third during a call, the third misses that call and gets the next command.
    const QList<QSharedPointer<VpnBackend>> snapshot = m_backends;
    for (const QSharedPointer<VpnBackend> &backend : snapshot)
        call(*backend);
}

void VpnBackendDispatcher::sendError(const VpnBackendErrorMessage &message)
{
    // The lambda's reference captures are sound because the loop ends before this method returns.
    forEachBackend([&](VpnBackend &backend) { backend.sendError(message); });
}

void VpnBackendDispatcher::startVpn(const StartVpnMessage &message)
{
    forEachBackend([&](VpnBackend &backend) { backend.startVpn(message); });
}

void VpnBackendDispatcher::skipCurrentOperation()
{
    forEachBackend([](VpnBackend &backend) { backend.skipCurrentOperation(); });
}

void VpnBackendDispatcher::abortConnection()
{
    forEachBackend([](VpnBackend &backend) { backend.abortConnection(); });
}

void VpnBackendDispatcher::passwordReply(const PasswordReplyMessage &message)
{
    forEachBackend([&](VpnBackend &backend) { backend.passwordReply(message); });
}

void VpnBackendDispatcher::stopVpn()
{
    forEachBackend([](VpnBackend &backend) { backend.stopVpn(); });
}

void VpnBackendDispatcher::setSystemNameServers(const DnsListEntry &entry)
{
    forEachBackend([&](VpnBackend &backend) { backend.setSystemNameServers(entry); });
}

void VpnBackendDispatcher::dismissFrontendMessage(quint64 messageId)
{
    forEachBackend([&](VpnBackend &backend) { backend.dismissFrontendMessage(messageId); });
}

void VpnBackendDispatcher::refreshPublicIp()
{
    forEachBackend([](VpnBackend &backend) { backend.refreshPublicIp(); });
}

void VpnBackendDispatcher::resetDefaultConfig()
{
    forEachBackend([](VpnBackend &backend) { backend.resetDefaultConfig(); });
}

void VpnBackendDispatcher::updateServerList()
{
    forEachBackend([](VpnBackend &backend) { backend.updateServerList(); });
}

void VpnBackendDispatcher::dismissFrontpageLogin()
{
    forEachBackend([](VpnBackend &backend) { backend.dismissFrontpageLogin(); });
}

void VpnBackendDispatcher::logoutRequested()
{
    forEachBackend([](VpnBackend &backend) { backend.logoutRequested(); });
}

void VpnBackendDispatcher::loginRequested()
{
    forEachBackend([](VpnBackend &backend) { backend.loginRequested(); });
}

void VpnBackendDispatcher::tapTunChanged()
{
    forEachBackend([](VpnBackend &backend) { backend.tapTunChanged(); });
}
