/*
 * Sends setup, re-authentication and teardown requests over HTTPS and turns each outcome into a
 * call on the callbacks. The public methods differ only in kind and path and meet in send, which
 * checks the endpoint and the credentials, builds the URL and ties a ReplyHandler's signals to the
 * slots for that kind. Host and port must be set before a request, or it fails without being sent.
 * A reply that arrives well can still hold a refusal, so the response slots look for "Error"
 * before they report success.
 */
#include "tunnels/wireguard/WireGuardApiImpl.h"

#include "tunnels/wireguard/WireGuardApiCallbacks.h"
#include "tunnels/wireguard/WireGuardSetupConfig.h"
#include "web/ReplyHandler.h"
#include "web/VpnServerRequest.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Text that is not a JSON object gives an empty object, not an error, so later look-ups simply
// find no members.
QJsonObject parse(const QByteArray &response)
{
    const QJsonDocument document = QJsonDocument::fromJson(response);
    qDebug().noquote() << "Response " + QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    return document.object();
}

// Meant for the log only. A number with a fraction, such as 1.5, is written as 0, because toInt
// falls back to its default for it.
void logMembers(const QJsonObject &reply)
{
    for (auto member = reply.begin(); member != reply.end(); ++member) {
        if (member.value().isString())
            qDebug().noquote() << member.key() << member.value().toString();
        else if (member.value().isDouble())
            qDebug().noquote() << member.key() << member.value().toInt();
        else
            qDebug().noquote() << member.key() << "Not a string nor a number";
    }
}

// Tells whether the reply is the server's refusal, and logs it.
bool isServerError(const QJsonObject &reply)
{
    // The member's presence decides, whatever its value is.
    if (!reply.contains("Error"))
        return false;
    qDebug().noquote() << "WireGuardApi error from the server: "
            + reply.value("message").toString();
    return true;
}

} // namespace

WireGuardApiImpl::WireGuardApiImpl(
    QNetworkAccessManager *networkAccessManager, WireGuardApiCallbacks *callbacks, int timeoutMs)
    : m_networkAccessManager(networkAccessManager), m_callbacks(callbacks), m_timeoutMs(timeoutMs)
{
}

WireGuardApiImpl::~WireGuardApiImpl()
{
    // The network manager outlives this object, so requests left alone would run on.
    abortRequests();
}

void WireGuardApiImpl::abortRequests()
{
    // A handler that has reached its outcome has deleted itself and its QPointer reads null, hence
    // the test.
    for (const QPointer<ReplyHandler> &request : qAsConst(m_requests)) {
        if (request)
            request->abort();
    }
    m_requests.clear();
}

void WireGuardApiImpl::setupConnection(
    const QString &publicKey, const QString &userName, const QString &password)
{
    send(Kind::Setup, "/api/v1/setup", publicKey, userName, password);
}

void WireGuardApiImpl::setupConnectionForceDynamicIp(
    const QString &publicKey, const QString &userName, const QString &password)
{
    send(Kind::Setup, "/api/v1/setup-dynamic", publicKey, userName, password);
}

void WireGuardApiImpl::tearDownConnection(const QString &publicKey)
{
    // Their answers would come to a tunnel that is going away, and their
    // connections would outlive it.
    abortRequests();
    // Sent after the abort, or it would be ended along with the others.
    send(Kind::Teardown, "/api/v1/teardown", publicKey);
}

void WireGuardApiImpl::reAuthConnect(
    const QString &publicKey, const QString &userName, const QString &password)
{
    send(Kind::ReAuthentication, "/api/v1/reauth", publicKey, userName, password);
}

void WireGuardApiImpl::send(Kind kind, const QString &path, const QString &publicKey,
    const QString &userName, const QString &password)
{
    // setHost brackets an IPv6 address, which plain text joining would not.
    QUrl url;
    url.setScheme("https");
    // Strict parsing leaves the host empty when the text is no valid host, and the test below
    // catches that.
    url.setHost(m_host, QUrl::StrictMode);
    url.setPort(m_port);
    url.setPath(path);
    // The port starts at 0, so a call before setPort ends here as well; 1 to 65535 is accepted.
    if (m_host.isEmpty() || m_port <= 0 || m_port > 65535 || url.host().isEmpty()) {
        qWarning().noquote() << "WireGuardApi Error: host or port not correctly set - host: "
                + m_host + " - port: " + QString::number(m_port);
        failBeforeSending(kind);
        return;
    }
    qDebug().noquote() << "serverUrl: " + url.toString();

    QNetworkRequest request = vpnServerRequest(url);

    // A base64 key keeps "/" and "=", but "+" would read as a blank.
    const QByteArray encodedKey = QUrl::toPercentEncoding(publicKey.trimmed(), "/=", "+");
    // A teardown is identified by the public key alone and carries neither a port nor an
    // Authorization header.
    const bool withCredentials = kind != Kind::Teardown;
    if (withCredentials && (userName.isEmpty() || password.isEmpty())) {
        onUnauthorized();
        return;
    }

    // Joined by hand: a query object would encode the key's "=" as well.
    QString query = "public-key=" + QString::fromLatin1(encodedKey);
    if (withCredentials)
        query += "&preferred-port=" + QString::number(m_port);
    qDebug().noquote() << "query: is" << query;
    // The text is already encoded: a key "a+b=" stands here as "a%2Bb=".
    url.setQuery(query, QUrl::StrictMode);
    request.setUrl(url);
    // Basic authentication joins name and password with a colon before encoding, so "a" and "b"
    // become "a:b" and then "YTpi".
    if (withCredentials)
        request.setRawHeader(
            "Authorization", "Basic " + (userName + ':' + password).toUtf8().toBase64());

    // The signals can be connected after the request has started because its outcome comes from
    // the event loop, not from within this call.
    auto *handler = new ReplyHandler(m_networkAccessManager->get(request), "WireGuardRequest",
        m_timeoutMs, maximumResponseBytes);
    // Clears out the entries of finished handlers, so the list does not grow with every request of
    // a long session.
    m_requests.removeAll(nullptr);
    m_requests.append(handler);
    // Every kind connects all four outcomes; one left out would leave the tunnel waiting for an
    // answer.
    switch (kind) {
    case Kind::Setup:
        connect(handler, &ReplyHandler::failure, this, &WireGuardApiImpl::onSetupFailure);
        connect(handler, &ReplyHandler::unauthorized, this, &WireGuardApiImpl::onUnauthorized);
        connect(handler, &ReplyHandler::sslHandShakeFailure, this,
            &WireGuardApiImpl::onSslHandShakeFailed);
        connect(handler, &ReplyHandler::success, this, &WireGuardApiImpl::onSetupResponse);
        break;
    // There is no separate TLS callback for a re-authentication, so a failed handshake counts as a
    // plain failure.
    case Kind::ReAuthentication:
        connect(handler, &ReplyHandler::failure, this, &WireGuardApiImpl::onReAuthFailure);
        connect(
            handler, &ReplyHandler::unauthorized, this, &WireGuardApiImpl::onReAuthUnauthorized);
        connect(
            handler, &ReplyHandler::sslHandShakeFailure, this, &WireGuardApiImpl::onReAuthFailure);
        connect(handler, &ReplyHandler::success, this, &WireGuardApiImpl::onReAuthResponse);
        break;
    // The tunnel learns only whether the teardown worked, so the three bad outcomes share one
    // slot.
    case Kind::Teardown:
        connect(handler, &ReplyHandler::failure, this, &WireGuardApiImpl::onTeardownFailure);
        connect(handler, &ReplyHandler::unauthorized, this, &WireGuardApiImpl::onTeardownFailure);
        connect(handler, &ReplyHandler::sslHandShakeFailure, this,
            &WireGuardApiImpl::onTeardownFailure);
        connect(handler, &ReplyHandler::success, this, &WireGuardApiImpl::onTeardownResponse);
        break;
    }
}

// Takes the same slots as a failed reply, so the tunnel handles both alike, but they run before
// send returns.
void WireGuardApiImpl::failBeforeSending(Kind kind)
{
    switch (kind) {
    case Kind::Setup:
        onSetupFailure();
        break;
    case Kind::ReAuthentication:
        onReAuthFailure();
        break;
    case Kind::Teardown:
        onTeardownFailure();
        break;
    }
}

void WireGuardApiImpl::onSetupResponse(const QByteArray &response)
{
    const QJsonObject reply = parse(response);
    logMembers(reply);
    // The members are logged first, so a refused setup leaves its details in the log too.
    if (isServerError(reply)) {
        m_callbacks->onSetupFailure();
        return;
    }
    m_callbacks->onSetupSuccess(WireGuardSetupConfig::fromJson(reply));
}

void WireGuardApiImpl::onSetupFailure()
{
    qDebug() << "WireGuardApi: Connection Failed";
    m_callbacks->onSetupFailure();
}

// Serves a setup answered 401 and also send, when the name or password is empty for either kind
// that needs them.
void WireGuardApiImpl::onUnauthorized()
{
    qDebug() << "WireGuardApi: Connection Failed - Unauthorized";
    m_callbacks->onSetupUnauthorized();
}

void WireGuardApiImpl::onTeardownResponse(const QByteArray &response)
{
    // A refusal in the body counts as a failed teardown even though the transfer succeeded.
    if (isServerError(parse(response)))
        m_callbacks->onTeardownFailure();
    else
        m_callbacks->onTeardownResponse();
}

void WireGuardApiImpl::onTeardownFailure()
{
    qDebug() << "WireGuardApi: Connection Failed";
    m_callbacks->onTeardownFailure();
}

void WireGuardApiImpl::onSslHandShakeFailed()
{
    qDebug() << "WireGuardApi: Connection Failed - SSL HandShake Failure";
    m_callbacks->onSslHandShakeFailure();
}

void WireGuardApiImpl::onReAuthFailure()
{
    qDebug() << "WireGuardApi ReAuth: Connection Failed";
    m_callbacks->onReAuthFailure();
}

void WireGuardApiImpl::onReAuthUnauthorized()
{
    m_callbacks->onReAuthUnauthorized();
}

void WireGuardApiImpl::onReAuthResponse(const QByteArray &response)
{
    const QJsonObject reply = parse(response);
    if (isServerError(reply)) {
        m_callbacks->onReAuthFailure();
        return;
    }
    // The JSON object is handed on as it came, whereas a setup reply is first made into a
    // WireGuardSetupConfig.
    m_callbacks->onReAuthResponse(reply);
}
