/*
 * Encodes each backend command as a JSON message with a type and a payload and hands it to the
 * base class for sending. All commands pass through sendCommand(); those without an argument send
 * an empty object. The type constants are the ones the receiver uses as the keys of its call
 * table, so both ends must change together.
 */
#include "messaging/VpnBackendJsonProtoMessageSender.h"

#include "messaging/BackendDismissMessageId.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/JsonBackendMessage.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackendErrorMessage.h"

namespace Type = JsonBackendMessageType;

VpnBackendJsonProtoMessageSender::VpnBackendJsonProtoMessageSender(BackendMessageFactory &factory)
    : m_factory(&factory)
{
}

void VpnBackendJsonProtoMessageSender::sendCommand(QLatin1String type, const QJsonObject &data)
{
    // The one place where a command becomes a message; send() belongs to the base class.
    send(JsonBackendMessage(type, data));
}

void VpnBackendJsonProtoMessageSender::sendError(const VpnBackendErrorMessage &message)
{
    // The payload includes the message's id, which the far side keeps when it decodes.
    sendCommand(Type::sendError, message.toJson());
}

void VpnBackendJsonProtoMessageSender::startVpn(const StartVpnMessage &message)
{
    sendCommand(Type::startVpn, message.toJson());
}

void VpnBackendJsonProtoMessageSender::skipCurrentOperation()
{
    sendCommand(Type::skipCurrentOperation);
}

void VpnBackendJsonProtoMessageSender::abortConnection()
{
    sendCommand(Type::abortConnection);
}

void VpnBackendJsonProtoMessageSender::passwordReply(const PasswordReplyMessage &message)
{
    sendCommand(Type::passwordReply, message.toJson());
}

void VpnBackendJsonProtoMessageSender::stopVpn()
{
    sendCommand(Type::stopVpn);
}

void VpnBackendJsonProtoMessageSender::setSystemNameServers(const DnsListEntry &entry)
{
    // The entry is encoded by the factory, whose dnsListEntryFromJson() reads it back on the
    // receiving side.
    sendCommand(Type::setSystemNameServers, m_factory->dnsListEntryToJson(entry));
}

void VpnBackendJsonProtoMessageSender::dismissFrontendMessage(quint64 messageId)
{
    // A bare id has no message class, so a pair of shared helper functions writes and reads its
    // payload.
    sendCommand(Type::dismissFrontendMessage, writeBackendDismissMessageId(messageId));
}

void VpnBackendJsonProtoMessageSender::refreshPublicIp()
{
    sendCommand(Type::refreshPublicIp);
}

void VpnBackendJsonProtoMessageSender::resetDefaultConfig()
{
    sendCommand(Type::resetDefaultConfig);
}

void VpnBackendJsonProtoMessageSender::updateServerList()
{
    sendCommand(Type::updateServerList);
}

void VpnBackendJsonProtoMessageSender::dismissFrontpageLogin()
{
    sendCommand(Type::dismissFrontpageLogin);
}

void VpnBackendJsonProtoMessageSender::logoutRequested()
{
    sendCommand(Type::logoutRequested);
}

void VpnBackendJsonProtoMessageSender::loginRequested()
{
    sendCommand(Type::loginRequested);
}

void VpnBackendJsonProtoMessageSender::tapTunChanged()
{
    sendCommand(Type::tapTunChanged);
}
