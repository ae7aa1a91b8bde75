/*
 * Tests whether the network lets the machine reach a server other than the current one. A pool of
 * addresses is filled once, at construction; a check draws from it until an address differs from
 * the current one, then sends a single request there. The reply handler's four outcomes are
 * reduced to two signals, and just the plain network failure counts as unreachable.
 */
#include "web/WireGuardServerConnectivityCheck.h"

#include "os/normalizedAddress.h"
#include "protection/makeIpPoolList.h"
#include "serverlist/ServerCatalogue.h"
#include "web/ReplyHandler.h"
#include "web/VpnServerRequest.h"
#include "web/WhatIsMyIp.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

WireGuardServerConnectivityCheck::WireGuardServerConnectivityCheck(
    QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_pool(buildIpPool())
{
}

QSharedPointer<ShuffleIpPoolList> WireGuardServerConnectivityCheck::buildIpPool()
{
    QStringList hosts;
    // The catalogue is read here and not again, so sites that change later do not reach the pool
    // of an existing object.
    for (const KelvoranServerSite &site : loadServerSitesFromConfigDir()) {
        if (!site.isDedicatedIp() && site.isWireGuardSupported())
            hosts += site.wireGuardServers();
    }
    QSharedPointer<ShuffleIpPoolList> pool = makeConfigIpPoolList(hosts);
    pool->reset();
    return pool;
}

void WireGuardServerConnectivityCheck::checkConnectivity(const QString &currentAddress, int port)
{
    qDebug() << "WireGuardServerConnectivityCheck/checkConnectivity";
    QHostAddress address;
    // The limit ends the loop when the pool holds nothing but the current server. It is tested
    // before the comparison: with maxDraws at 12, up to 11 addresses are compared and the twelfth
    // draw gives up.
    for (int draw = 1;; ++draw) {
        m_pool->reset();
        address = m_pool->getIp();
        // Nothing could be drawn, so there is nothing to ask; the caller gets no signal and must
        // not wait for one.
        if (address.isNull()) {
            qWarning() << "WireGuardServerConnectivityCheck - Warning: no Ip found in pool";
            return;
        }
        if (draw >= maxDraws) {
            qWarning() << "WireGuardServerConnectivityCheck - Warning: no other Ip found other "
                          "that current server";
            return;
        }
        // Both sides take the same normalisation, so that the form in which an address is written
        // does not decide the comparison.
        if (normalizedAddress(address) != normalizedAddress(QHostAddress(currentAddress)))
            break;
    }
    const QUrl url = WhatIsMyIp::serverUrl(address, port);
    qDebug().noquote() << "WireGuardServerConnectivityCheck: querying ip to: " + url.toString();
    QNetworkRequest request = vpnServerRequest(url);
    // Made before control returns to the event loop: no answer comes from
    // inside this call.
    auto *handler = new ReplyHandler(m_manager->get(request),
        QStringLiteral("WireGuardServerConnectivityCheck/checkConnectivity"), m_requestTimeoutMs,
        0);
    connect(handler, &ReplyHandler::success, this, &WireGuardServerConnectivityCheck::onSuccess);
    connect(
        handler, &ReplyHandler::failure, this, &WireGuardServerConnectivityCheck::onNetworkFailure);
    connect(
        handler, &ReplyHandler::unauthorized, this, &WireGuardServerConnectivityCheck::onFailure);
    connect(handler, &ReplyHandler::sslHandShakeFailure, this,
        &WireGuardServerConnectivityCheck::onFailure);
}

// The body is logged but not examined: that an answer came is the whole result.
void WireGuardServerConnectivityCheck::onSuccess(const QByteArray &responseBody)
{
    qDebug().noquote() << "WireGuardServerConnectivityCheck/onSuccess - response body:"
                       << QString::fromUtf8(responseBody);
    emit connectivitySuccess();
}

void WireGuardServerConnectivityCheck::onNetworkFailure()
{
    qDebug() << "WireGuardServerConnectivityCheck/onNetworkFailure";
    emit connectivityFailure();
}

// Reached through a refused login or a failed TLS handshake. Both need a server that responded,
// hence the success signal from a slot named for failure.
void WireGuardServerConnectivityCheck::onFailure()
{
    qDebug() << "WireGuardServerConnectivityCheck/onFailure - this is not a network failure";
    emit connectivitySuccess();
}
