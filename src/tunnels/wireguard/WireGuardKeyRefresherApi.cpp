/*
 * Fetches a WireGuard private key from the key service for one user and tunnel address.
 * getWireguardKey finds the service's IPv4 addresses, by look-up or straight from the setting, and
 * sendKeyRequest protects a route to each and posts the form to one of them. A plain failure moves
 * on to the next address until the attempts are used up, while a refusal or a failed TLS handshake
 * ends the run at once. The outcome is told by wireguardKeyReceived or wireguardKeyRefreshFailed.
 * Routes laid on the way are held until the object is destroyed.
 */
#include "tunnels/wireguard/WireGuardKeyRefresherApi.h"

#include "os/OsAbstraction.h"
#include "protection/IpPoolInterface.h"
#include "web/ReplyHandler.h"
#include "web/ServiceHosts.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const QString path = QStringLiteral("/wgapi.php");
const QString requestName = QStringLiteral("WireGuardKeyRefresherApi/getWireguardKey");

// The host setting may carry a port, which is why the bare name is later read back from the parsed
// URL.
QUrl serviceUrl(const QString &host)
{
    return QUrl("https://" + host + path);
}

// The Host header Qt would send for the named URL.
QByteArray hostHeader(const QUrl &url)
{
    // A port is added only if the URL names one: with 8443 the header ends in ":8443", without it
    // the name stands alone.
    QByteArray host = QUrl::toAce(url.host());
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

// A standard form field: a value holding "&", "=" or "+" must not split or
// change the fields the service reads.
QByteArray field(const QByteArray &name, const QString &value)
{
    // A value "a&b" goes out as "a%26b" and so stays one field.
    return name + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

WireGuardKeyRefresherApi::WireGuardKeyRefresherApi(QNetworkAccessManager *manager,
    OsAbstraction *os, const QString &username, const QString &ip, const QString &token)
    : m_networkManager(manager),
      m_os(os),
      m_resolver(os->getNameServers()),
      m_username(username),
      m_ip(ip),
      m_token(token)
{
    // The routes to the name servers are held for the object's whole life: laid here, before a
    // look-up can start, and taken back in the destructor.
    m_os->protectRoutesToDns();
    connect(
        &m_resolver, &UnboundDnsLookup::finished, this, &WireGuardKeyRefresherApi::onHostLookedUp);
}

WireGuardKeyRefresherApi::~WireGuardKeyRefresherApi()
{
    // Answered to nobody, and not left to leak into the black hole.
    if (m_reply)
        m_reply->abort();
    m_os->removeRoutesToDns();
    // An address protected for two posts stands in this list twice and is released twice, which
    // matches the count.
    for (const QHostAddress &address : qAsConst(m_protectedAddresses))
        m_os->releaseRouteToHost(address);
}

void WireGuardKeyRefresherApi::getWireguardKey()
{
    m_attempt = 1;
    m_serviceHost = ServiceHosts::host(WebService::KeyService);
    // Only the name, without a port, since it is used for the look-up and for checking the
    // certificate.
    m_serviceName = serviceUrl(m_serviceHost).host();
    // An address in the setting needs no look-up.
    const QHostAddress literal(m_serviceName);
    if (!literal.isNull()) {
        // An address from the setting passes the same filter as a looked-up one, so an IPv6
        // literal is refused and ends in the failure below.
        acceptAddress(literal);
        // Queued, so that the failure signal comes after this call has returned, as it does after
        // a look-up. With this object as context, the call is dropped if the object goes first.
        if (m_resolvedAddresses.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { failForLackOfAddress(); }, Qt::QueuedConnection);
        else
            sendKeyRequest();
        return;
    }
    m_resolver.setName(m_serviceName);
    m_resolver.lookup();
}

void WireGuardKeyRefresherApi::onHostLookedUp()
{
    qDebug() << "WireGuardKeyRefresherApi::onHostLookedUp()";
    // A failed look-up adds no address and falls through to the empty-list test, which also
    // catches an answer whose records were all refused.
    if (m_resolver.error() != Unbound::ERROR_NONE) {
        qWarning().noquote() << "WireGuardKeyRefresherApi Warning: DNS Lookup failed for: "
                + m_serviceName + " errorStr: " + m_resolver.errorString() + " error code: "
                + QMetaEnum::fromType<Unbound::Error>().valueToKey(m_resolver.error());
        // Kept before failForLackOfAddress emits, so the reason is in place when a receiver
        // reacts.
        m_failureReason = m_resolver.failureReason();
    } else {
        qDebug().noquote() << "WireGuardKeyRefresherApi: look up done for: " + m_serviceName;
        for (const QHostAddress &address : m_resolver.hostAddresses()) {
            if (m_resolver.name().compare(m_serviceName, Qt::CaseInsensitive) == 0)
                acceptAddress(address);
            else
                qDebug().noquote() << "Ignoring additional record for hostname: "
                        + m_resolver.name() + " IP: " + address.toString();
        }
    }
    if (m_resolvedAddresses.isEmpty()) {
        failForLackOfAddress();
        return;
    }
    sendKeyRequest();
}

void WireGuardKeyRefresherApi::acceptAddress(const QHostAddress &address)
{
    // Duplicates are dropped so that a retry reaches a different address where there is one; the
    // order of the answer is kept.
    if (address.protocol() == QAbstractSocket::IPv4Protocol && isUsableIpAddress(address)
        && !m_resolvedAddresses.contains(address))
        m_resolvedAddresses.append(address);
    else
        qDebug().noquote() << "Ignoring additional record for hostname: " + m_serviceName
                + " IP: " + address.toString();
}

void WireGuardKeyRefresherApi::failForLackOfAddress()
{
    qDebug().noquote() << "WireGuardKeyRefresherApi: No ip found for hostname: " + m_serviceName;
    emit wireguardKeyRefreshFailed();
}

void WireGuardKeyRefresherApi::sendKeyRequest()
{
    qDebug() << "WireGuardKeyRefresherApi/getWireguardKey";
    // Laid again for every post, in case the route went; each protection
    // counts, so each is taken back.
    for (const QHostAddress &address : qAsConst(m_resolvedAddresses)) {
        // Only a protection that succeeded is noted, so the destructor never releases more than
        // was taken.
        if (m_os->protectRouteToHost(address))
            m_protectedAddresses.append(address);
    }

    // Sent to an address of the look-up: the system's resolver would ask
    // again from ports the attempt's guard keeps shut. The service and TLS
    // (verification and SNI) still see the name.
    const QUrl named = serviceUrl(m_serviceHost);
    QUrl url = named;
    // Attempts walk through the addresses in turn: with two of them, attempts 1, 2 and 3 would use
    // indexes 0, 1 and 0. The list must not be empty, as the remainder would divide by zero; both
    // callers check that first.
    url.setHost(m_resolvedAddresses.at((m_attempt - 1) % m_resolvedAddresses.size()).toString());
    QNetworkRequest request(url);
    request.setPeerVerifyName(m_serviceName);
    request.setRawHeader("Host", hostHeader(named));
    // A key must come from the service itself, not from a cached reply.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const QByteArray body
        = field("username", m_username) + '&' + field("ip", m_ip) + '&' + field("token", m_token);
    // Replaces the handler of an earlier attempt, which has already reported its failure; the
    // destructor aborts just the current one.
    m_reply = new ReplyHandler(
        m_networkManager->post(request, body), requestName, timeoutMs, maximumResponseBytes);
    connect(m_reply, &ReplyHandler::failure, this, &WireGuardKeyRefresherApi::onFailure);
    connect(m_reply, &ReplyHandler::unauthorized, this, &WireGuardKeyRefresherApi::onUnauthorized);
    connect(m_reply, &ReplyHandler::sslHandShakeFailure, this,
        &WireGuardKeyRefresherApi::onSslHandShakeFailure);
    connect(m_reply, &ReplyHandler::success, this, &WireGuardKeyRefresherApi::parseResponse);
}

void WireGuardKeyRefresherApi::onFailure()
{
    qDebug() << "WireGuardKeyRefresherApi: WireGuard Key refresh failed";
    // The first post counts as an attempt, so maximumAttempts is the total number of posts and not
    // of retries.
    if (m_attempt < maximumAttempts) {
        ++m_attempt;
        sendKeyRequest();
        return;
    }
    emit wireguardKeyRefreshFailed();
}

void WireGuardKeyRefresherApi::onUnauthorized()
{
    qDebug() << "WireGuardKeyRefresherApi: onUnauthorized";
    // No further attempt: the same credentials would be sent again.
    emit wireguardKeyRefreshFailed();
}

void WireGuardKeyRefresherApi::onSslHandShakeFailure()
{
    qDebug() << "WireGuardKeyRefresherApi: onSslHandShakeFailure";
    emit wireguardKeyRefreshFailed();
}

void WireGuardKeyRefresherApi::parseResponse(const QByteArray &response)
{
    const QJsonObject reply = QJsonDocument::fromJson(response).object();
    qDebug() << "WireGuardKeyRefresherApi parsing response...";
    // A body that is not a JSON object parses to an empty one and is turned away here.
    if (!reply.contains("ip") || !reply.contains("wireguard-privatekey")) {
        qDebug() << "WireGuardKeyRefresherApi: response does not contain the expected elements ip "
                    "and wireguard-privatekey";
        emit wireguardKeyRefreshFailed();
        return;
    }
    // Compared as text, so the service has to repeat the address exactly as it was sent. This
    // keeps a key made for another address from being used.
    if (reply.value("ip").toString() != m_ip) {
        qDebug() << "WireGuardKeyRefresherApi: response ip do not correspond to the requested ip";
        emit wireguardKeyRefreshFailed();
        return;
    }
    emit wireguardKeyReceived(reply.value("wireguard-privatekey").toString());
}
