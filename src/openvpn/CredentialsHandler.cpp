/*
 * Decides how each password request of the tunnel is answered: with an empty pair, with known
 * credentials, or by asking the frontends. The order of the checks matters, as a refused login
 * must reach the user before any stored or kept credentials are considered. Kept credentials are
 * used up by the first answer.
 */
#include "openvpn/CredentialsHandler.h"

#include "events/AbstractManagementSocket.h"
#include "messaging/PasswordRequestMessage.h"
#include "messaging/VpnFrontend.h"
#include "protection/VpnInterface.h"
#include "settings/BackendSettings.h"

// Request type 1 shows the ordinary login screen.
static constexpr int loginScreenRequest = 1;

CredentialsHandler::CredentialsHandler(VpnFrontend &frontend,
    QSharedPointer<VpnInterface> interface, AbstractManagementSocket &tunnel,
    QSharedPointer<ConnectionParameters> parameters, const QString &username,
    const QString &password)
    : m_frontend(frontend),
      m_interface(std::move(interface)),
      m_tunnel(tunnel),
      m_parameters(std::move(parameters)),
      m_username(username),
      m_password(password)
{
}

void CredentialsHandler::onPasswordRequest(int failedAuthentications)
{
    // Checked before the failure count, so an interface without credentials gets the empty pair
    // even after a refusal.
    if (!m_interface->needsCredentials()) {
        sendAndForget(QString(), QString());
        return;
    }
    if (failedAuthentications > 0) {
        // The tunnel refused what it got: never resend it unasked.
        askFrontends(failedAuthentications);
        return;
    }
    BackendSettings settings;
    // With auto-login on, the stored pair replaces the one from the start request.
    if (settings.autoLoginOnConnect() && settings.hasLoginCredentials()) {
        m_username = settings.loginUsername();
        m_password = settings.loginPassword();
    }
    // Both parts are needed; a user name without a password goes to the frontends.
    if (!m_username.isEmpty() && !m_password.isEmpty()) {
        sendAndForget(m_username, m_password);
        return;
    }
    askFrontends(failedAuthentications);
}

void CredentialsHandler::askFrontends(int authRetry)
{
    BackendSettings settings;
    // The frontends learn only that credentials are stored, besides the user name.
    const bool stored = settings.hasLoginCredentials();
    // The message never carries the stored password.
    m_frontend.vpnPasswordRequest(PasswordRequestMessage(
        m_parameters, authRetry, settings.loginUsername(), stored, loginScreenRequest));
}

// Takes copies: the arguments may be the kept texts themselves.
void CredentialsHandler::sendAndForget(const QString username, const QString password)
{
    // Wiped before sending, so a further request finds nothing here and, unless auto-login fills
    // them again, asks the user.
    m_username.clear();
    m_password.clear();
    m_tunnel.sendUsernamePassword(username, password);
}
