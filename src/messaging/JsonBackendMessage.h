#pragma once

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
constexpr QLatin1String sendError("backend-error-message");
constexpr QLatin1String startVpn("start-vpn-message");
constexpr QLatin1String skipCurrentOperation("skip-current-operation");
constexpr QLatin1String abortConnection("abort-connection");
constexpr QLatin1String passwordReply("password-reply-message");
constexpr QLatin1String stopVpn("stop-vpn");
constexpr QLatin1String setSystemNameServers("set-system-name-servers");
constexpr QLatin1String dismissFrontendMessage("dismiss-frontend-message");
constexpr QLatin1String refreshPublicIp("refresh-public-ip");
constexpr QLatin1String resetDefaultConfig("reset-default-config");
constexpr QLatin1String updateServerList("update-server-list");
constexpr QLatin1String dismissFrontpageLogin("dismiss-frontpage-login");
constexpr QLatin1String logoutRequested("logout-requested");
constexpr QLatin1String loginRequested("login-requested");
constexpr QLatin1String tapTunChanged("tap-tun-changed");
} // namespace JsonBackendMessageType
