#pragma once

#include "base/latin1Literal.h"
#include "messaging/JsonEnvelope.h"

#include <QLatin1String>

// A command on its way from the GUI side to the backend.
class JsonBackendMessage : public JsonEnvelope {
public:
    JsonBackendMessage(const QString &type, const QJsonObject &data) : JsonEnvelope(type, data) { }

    // Throws JsonMessageException "Json is malformed." (see JsonEnvelope).
    static JsonBackendMessage fromJsonDocument(const QJsonDocument &document);
};

// The type name of each VpnBackend operation.
namespace JsonBackendMessageType {
constexpr QLatin1String sendError = "backend-error-message"_latin1;
constexpr QLatin1String startVpn = "start-vpn-message"_latin1;
constexpr QLatin1String skipCurrentOperation = "skip-current-operation"_latin1;
constexpr QLatin1String abortConnection = "abort-connection"_latin1;
constexpr QLatin1String passwordReply = "password-reply-message"_latin1;
constexpr QLatin1String stopVpn = "stop-vpn"_latin1;
constexpr QLatin1String setSystemNameServers = "set-system-name-servers"_latin1;
constexpr QLatin1String dismissFrontendMessage = "dismiss-frontend-message"_latin1;
constexpr QLatin1String refreshPublicIp = "refresh-public-ip"_latin1;
constexpr QLatin1String resetDefaultConfig = "reset-default-config"_latin1;
constexpr QLatin1String updateServerList = "update-server-list"_latin1;
constexpr QLatin1String dismissFrontpageLogin = "dismiss-frontpage-login"_latin1;
constexpr QLatin1String logoutRequested = "logout-requested"_latin1;
constexpr QLatin1String loginRequested = "login-requested"_latin1;
constexpr QLatin1String tapTunChanged = "tap-tun-changed"_latin1;
} // namespace JsonBackendMessageType
