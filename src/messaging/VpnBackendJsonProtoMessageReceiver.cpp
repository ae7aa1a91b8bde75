/*
 * Turns decoded frames into calls on the target backend. Bytes enter the receive buffer, which
 * hands messages back to handleMessage(); there the message type selects an entry of a table built
 * once in the constructor. An entry decodes the payload where the command has an argument and then
 * calls the target directly.
 */
#include "messaging/VpnBackendJsonProtoMessageReceiver.h"

#include "messaging/BackendDismissMessageId.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackend.h"
#include "messaging/VpnBackendErrorMessage.h"

namespace Type = JsonBackendMessageType;

// The table's entries capture this and read the target and factory through it, so they are valid
// as long as the receiver.
VpnBackendJsonProtoMessageReceiver::VpnBackendJsonProtoMessageReceiver(
    VpnBackend &target, int maximumBufferSize, BackendMessageFactory &factory)
    : m_buffer(maximumBufferSize), m_target(&target), m_factory(&factory)
{
    // Commands without an argument do not read their payload.
    const auto call = [this](void (VpnBackend::*operation)()) {
        // The member pointer names a virtual method, so the call reaches the target's own
        // override.
        return [this, operation](const QJsonObject &) { (m_target->*operation)(); };
    };
    // A new command needs an entry here; without one its type counts as unknown and the connection
    // is asked to close.
    m_calls = {
        { Type::sendError,
            [this](const QJsonObject &data) {
                m_target->sendError(VpnBackendErrorMessage::fromJson(data));
            } },
        { Type::startVpn,
            [this](const QJsonObject &data) {
                // The payload is decoded before the target is called, so a decoding exception
                // leaves the target untouched.
                m_target->startVpn(StartVpnMessage::fromJson(*m_factory, data));
            } },
        { Type::skipCurrentOperation, call(&VpnBackend::skipCurrentOperation) },
        { Type::abortConnection, call(&VpnBackend::abortConnection) },
        { Type::passwordReply,
            [this](const QJsonObject &data) {
                m_target->passwordReply(PasswordReplyMessage::fromJson(data));
            } },
        { Type::stopVpn, call(&VpnBackend::stopVpn) },
        { Type::setSystemNameServers,
            [this](const QJsonObject &data) {
                m_target->setSystemNameServers(m_factory->dnsListEntryFromJson(data));
            } },
        { Type::dismissFrontendMessage,
            [this](const QJsonObject &data) {
                m_target->dismissFrontendMessage(readBackendDismissMessageId(data));
            } },
        { Type::refreshPublicIp, call(&VpnBackend::refreshPublicIp) },
        { Type::resetDefaultConfig, call(&VpnBackend::resetDefaultConfig) },
        { Type::updateServerList, call(&VpnBackend::updateServerList) },
        { Type::dismissFrontpageLogin, call(&VpnBackend::dismissFrontpageLogin) },
        { Type::logoutRequested, call(&VpnBackend::logoutRequested) },
        { Type::loginRequested, call(&VpnBackend::loginRequested) },
        { Type::tapTunChanged, call(&VpnBackend::tapTunChanged) },
    };
}

void VpnBackendJsonProtoMessageReceiver::closeConnection()
{
    // Emptied before the signal, so slots that run directly find no remaining bytes from this
    // connection.
    m_buffer.discard();
    emit closeConnectionSignal();
}

void VpnBackendJsonProtoMessageReceiver::handleMessage(const JsonBackendMessage &message)
{
    callOrClose(m_calls, message, *this);
}
