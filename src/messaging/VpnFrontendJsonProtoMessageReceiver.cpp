/*
 * Decodes JSON frontend messages and turns them into calls on the target, using a table from type
 * text to handler that the constructor fills. Received bytes go through the buffer to
 * handleMessage, which has the matching handler run; the handler decodes the payload and calls the
 * target. The handlers reach the target and the factory through this object.
 */
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"

#include "messaging/AdvertisementMessage.h"
#include "messaging/ConnectedState.h"
#include "messaging/DisconnectedState.h"
#include "messaging/FrontendDismissMessageId.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/NewConfigDownloadedMessage.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "messaging/VpnTerminationReport.h"

namespace Type = JsonFrontendMessageType;

namespace {

// The message class an event operation takes.
template<typename Operation> struct MessageOf;
// Matches an operation that returns void and takes one const reference, and yields the referenced
// class: for &VpnFrontend::vpnTerminated that is VpnTerminationReport. An operation with another
// signature, such as dismissFrontendMessage with its quint64, has no match and does not compile in
// decodeAndCall.
template<typename Message> struct MessageOf<void (VpnFrontend::*)(const Message &)> {
    using type = Message;
};

} // namespace

VpnFrontendJsonProtoMessageReceiver::VpnFrontendJsonProtoMessageReceiver(
    VpnFrontend &target, int maximumBufferSize, FrontendMessageFactory &factory)
    : m_buffer(maximumBufferSize), m_target(&target), m_factory(&factory)
{
    // Decodes the payload with the message class's reader and makes the call.
    const auto decodeAndCall = [this](auto operation) {
        // The operation is captured by value because the handler is run long after the constructor
        // has returned. The payload is decoded completely before the target is called, so one that
        // throws in fromJson causes no call.
        return [this, operation](const QJsonObject &data) {
            using Message = typename MessageOf<decltype(operation)>::type;
            (m_target->*operation)(Message::fromJson(*m_factory, data));
        };
    };
    m_calls = {
        { Type::vpnDisconnectedState, decodeAndCall(&VpnFrontend::vpnDisconnectedState) },
        { Type::vpnStartupProgress, decodeAndCall(&VpnFrontend::vpnStartupProgress) },
        { Type::vpnStartupResult, decodeAndCall(&VpnFrontend::vpnStartupResult) },
        { Type::vpnConnectionState, decodeAndCall(&VpnFrontend::vpnConnectionState) },
        { Type::error,
            [this](const QJsonObject &data) {
                // Both kinds of error arrive under this one type, so the operation can only be
                // chosen after decoding.
                const VpnFrontendErrorMessage message
                    = VpnFrontendErrorMessage::fromJson(*m_factory, data);
                message.isVpnFatal() ? m_target->fatalError(message) : m_target->error(message);
            } },
        { Type::vpnTerminated, decodeAndCall(&VpnFrontend::vpnTerminated) },
        { Type::dismissFrontendMessage,
            [this](const QJsonObject &data) {
                // The payload is a bare id with no message class around it, so decodeAndCall does
                // not fit.
                m_target->dismissFrontendMessage(readFrontendDismissMessageId(data));
            } },
        { Type::vpnPasswordRequest, decodeAndCall(&VpnFrontend::vpnPasswordRequest) },
        { Type::byteCount,
            [this](const QJsonObject &data) {
                // Byte counts are read by a method of the factory and not by a static reader of
                // their class.
                m_target->byteCount(m_factory->byteCountFromJson(data));
            } },
        { Type::newConfigDownloaded, decodeAndCall(&VpnFrontend::newConfigDownloaded) },
        { Type::advertisement, decodeAndCall(&VpnFrontend::advertisement) },
    };
}

void VpnFrontendJsonProtoMessageReceiver::closeConnection()
{
    // The buffer is emptied before the signal goes out, so a directly connected slot already finds
    // the old bytes gone.
    m_buffer.discard();
    emit closeConnectionSignal();
}

void VpnFrontendJsonProtoMessageReceiver::handleMessage(const JsonFrontendMessage &message)
{
    callOrClose(m_calls, message, *this);
}
