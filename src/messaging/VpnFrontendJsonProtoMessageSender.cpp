/*
 * Turns each frontend event into one JSON message. An override pairs the type text of its event
 * with the payload and passes both to sendEvent, which wraps them and calls send. The receiver's
 * table is keyed by the same type constants, so an event added here needs an entry there too.
 */
#include "messaging/VpnFrontendJsonProtoMessageSender.h"

#include "messaging/AdvertisementMessage.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/FrontendDismissMessageId.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/JsonFrontendMessage.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"

namespace Type = JsonFrontendMessageType;

// The factory is kept by address and used for byte counts alone.
VpnFrontendJsonProtoMessageSender::VpnFrontendJsonProtoMessageSender(
    FrontendMessageFactory &factory)
    : m_factory(&factory)
{
}

// The one way out for events, so the pairing of type and data is made in a single place.
void VpnFrontendJsonProtoMessageSender::sendEvent(QLatin1String type, const QJsonObject &data)
{
    send(JsonFrontendMessage(type, data));
}

void VpnFrontendJsonProtoMessageSender::vpnDisconnectedState(const DisconnectedState &message)
{
    sendEvent(Type::vpnDisconnectedState, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::vpnStartupProgress(const VpnStartupProgress &message)
{
    // The id written is the one the message already has; sending draws no new one.
    sendEvent(Type::vpnStartupProgress, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::vpnStartupResult(const VpnStartupResult &message)
{
    sendEvent(Type::vpnStartupResult, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::vpnConnectionState(const ConnectedState &message)
{
    sendEvent(Type::vpnConnectionState, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::error(const VpnFrontendErrorMessage &message)
{
    // The flag inside the message decides how it arrives: one with isVpnFatal true reaches the
    // other side's target as fatalError, although it was sent through error.
    sendEvent(Type::error, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::fatalError(const VpnFrontendErrorMessage &message)
{
    // Fatal errors have no type of their own. The difference crosses only as the "is-vpn-fatal"
    // value, so a message made by createError arrives as error even when it is sent from here.
    sendEvent(Type::error, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::vpnTerminated(const VpnTerminationReport &message)
{
    sendEvent(Type::vpnTerminated, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::dismissFrontendMessage(quint64 messageId)
{
    // The id has to be the one the earlier message was sent with, since nothing else in the
    // payload tells which message is meant.
    sendEvent(Type::dismissFrontendMessage, writeFrontendDismissMessageId(messageId));
}

void VpnFrontendJsonProtoMessageSender::vpnPasswordRequest(const PasswordRequestMessage &message)
{
    sendEvent(Type::vpnPasswordRequest, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::byteCount(const ByteCount &message)
{
    // The counterpart of the factory's byteCountFromJson, which the receiver calls for this type.
    sendEvent(Type::byteCount, m_factory->byteCountToJson(message));
}

void VpnFrontendJsonProtoMessageSender::newConfigDownloaded(
    const NewConfigDownloadedMessage &message)
{
    sendEvent(Type::newConfigDownloaded, message.toJson());
}

void VpnFrontendJsonProtoMessageSender::advertisement(const AdvertisementMessage &message)
{
    sendEvent(Type::advertisement, message.toJson());
}
