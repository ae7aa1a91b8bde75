#pragma once

#include "base/latin1Literal.h"
#include "messaging/JsonEnvelope.h"

#include <QLatin1String>

// An event on its way from the backend to the GUI side.
class JsonFrontendMessage : public JsonEnvelope {
public:
    JsonFrontendMessage(const QString &type, const QJsonObject &data) : JsonEnvelope(type, data) { }

    // Throws JsonMessageException "Json is malformed." (see JsonEnvelope).
    static JsonFrontendMessage fromJsonDocument(const QJsonDocument &document);
};

// The type name of each VpnFrontend operation. error and fatalError share
// one: the message's own flag tells them apart on arrival. setVisible and
// isVisible never travel.
namespace JsonFrontendMessageType {
constexpr QLatin1String vpnDisconnectedState = "disconnected-state"_latin1;
constexpr QLatin1String vpnStartupProgress = "startup-progress"_latin1;
constexpr QLatin1String vpnStartupResult = "startup-result"_latin1;
constexpr QLatin1String vpnConnectionState = "connection-state"_latin1;
constexpr QLatin1String error = "error-message"_latin1;
constexpr QLatin1String vpnTerminated = "vpn-terminated"_latin1;
constexpr QLatin1String dismissFrontendMessage = "dismiss-frontend-message"_latin1;
constexpr QLatin1String vpnPasswordRequest = "password-request"_latin1;
constexpr QLatin1String byteCount = "byte-count"_latin1;
constexpr QLatin1String newConfigDownloaded = "new-config-downloaded"_latin1;
constexpr QLatin1String advertisement = "advertisement"_latin1;
} // namespace JsonFrontendMessageType
