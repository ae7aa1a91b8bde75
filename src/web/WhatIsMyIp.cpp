/*
 * Finds the public address by asking a randomly picked server, or the default URL, once per
 * attempt. queryMyIp() starts a chain: doQueryMyIp() counts the attempt, reports DETECTING and
 * starts a timer, whose time-out runs sendRequest(). The outcome arrives in onSuccess() or
 * onFailure(), which closes the chain or begins the next attempt. m_counter ties these together:
 * it tells whether a chain is running, sets the delay and time-out, and goes back to 0 in
 * finishUpdating() or stop().
 */
#include "web/WhatIsMyIp.h"

#include "os/OsAbstraction.h"
#include "protection/makeIpPoolList.h"
#include "serverlist/ServerCatalogue.h"
#include "web/ReplyHandler.h"
#include "web/VpnServerRequest.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

namespace {

const QString apiPath = QStringLiteral("/api/v1/whatismyip");

} // namespace

WhatIsMyIp::WhatIsMyIp(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &defaultUrl, QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_defaultUrl(defaultUrl),
      m_candidateSites(wireGuardServerSites())
{
    // One firing per attempt; doQueryMyIp() starts the timer anew for each try.
    m_attemptTimer.setSingleShot(true);
    connect(&m_attemptTimer, &QTimer::timeout, this, &WhatIsMyIp::sendRequest);
}

int WhatIsMyIp::retryDelay(int attempt, const Timing &timing)
{
    // With the default timing each of the 20 attempts waits 5000 ms, as the square reaches only
    // 400; the square matters only with a smaller delayMs.
    return std::max(timing.delayMs, attempt * attempt);
}

int WhatIsMyIp::requestTimeout(int attempt, const Timing &timing)
{
    // With the default timing attempts 1 and 2 get the minimum of 10000 ms (2000 and 8000 are
    // below it), attempt 3 gets 18000 ms and attempt 20 gets 800000 ms.
    return std::max(timing.minimumTimeoutMs, timing.timeoutUnitMs * attempt * attempt);
}

QList<KelvoranServerSite> WhatIsMyIp::wireGuardServerSites()
{
    QList<KelvoranServerSite> sites = loadServerSitesFromConfigDir();
    sites.erase(std::remove_if(sites.begin(), sites.end(),
                    [](const KelvoranServerSite &site) {
                        return site.isDedicatedIp() || !site.isWireGuardSupported();
                    }),
        sites.end());
    return sites;
}

void WhatIsMyIp::setServerSite(const KelvoranServerSite &site)
{
    // Starts from the whole catalogue rather than the current candidates, so the site left out by
    // an earlier call becomes available again.
    QList<KelvoranServerSite> sites = wireGuardServerSites();
    sites.erase(std::remove(sites.begin(), sites.end(), site), sites.end());
    m_candidateSites = sites;
}

QUrl WhatIsMyIp::serverUrl(const QHostAddress &address, int port)
{
    // Built from parts, so that an IPv6 address gets its brackets.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(address.toString());
    url.setPort(port);
    url.setPath(apiPath);
    return url;
}

QByteArray WhatIsMyIp::userAgent(const QString &programName, const SemanticVersion &version)
{
    return QStringLiteral("%1/%2 (%3)")
        .arg(programName, version.toString(), QStringLiteral("Linux"))
        .toUtf8();
}

void WhatIsMyIp::queryMyIp()
{
    qDebug() << "WhatIsMyIp/QueryMyIp";
    // A running chain is not doubled. Its waiting timer or open request goes on, and only the
    // count returns to 1, so the next failure leads to attempt 2 with nearly all tries left.
    if (m_counter != 0) {
        qDebug() << "Ip is already being detected...";
        qDebug() << "Reset counter";
        m_counter = 1;
        return;
    }
    doQueryMyIp();
}

void WhatIsMyIp::stop()
{
    if (m_counter == 0)
        return;
    qDebug() << "WhatIsMyIp/Stop";
    // The attempt is either waiting on the timer or has its request out, so both are ended.
    m_attemptTimer.stop();
    if (m_request)
        m_request->abort();
    m_request = nullptr;
    m_counter = 0;
}

void WhatIsMyIp::doQueryMyIp()
{
    qDebug().noquote() << "WhatIsMyIp/DoQueryMyIp: count=" + QString::number(m_counter);
    // Counted before use: a new chain starts from 0 and reports attempt 1, while a retry goes on
    // from the number that failed.
    const int attempt = ++m_counter;
    emit updateIp(ConnectedState::DETECTING, QHostAddress(), attempt);
    m_attemptTimer.start(retryDelay(attempt, m_timing));
}

void WhatIsMyIp::sendRequest()
{
    // Picked anew for every attempt, so a retry may reach another site, server or port.
    const QUrl url = pickQueryUrl();
    qDebug().noquote() << "WhatIsMyIp: querying ip to: " + url.toString();
    QNetworkRequest request = vpnServerRequest(url);
    request.setRawHeader("User-Agent", userAgent(m_programName, m_version));
    // The time-out follows m_counter as it is now, so a reset by queryMyIp() during the delay also
    // brings back the short time-out.
    auto *handler = new ReplyHandler(m_manager->get(request),
        QStringLiteral("WhatIsMyIp/DoQueryMyIp"), requestTimeout(m_counter, m_timing), 0);
    m_request = handler;
    connect(handler, &ReplyHandler::success, this, &WhatIsMyIp::onSuccess);
    // A refused authentication or a failed TLS handshake is retried just like any other failure,
    // since the next attempt may ask a different server.
    connect(handler, &ReplyHandler::failure, this, &WhatIsMyIp::onFailure);
    connect(handler, &ReplyHandler::unauthorized, this, &WhatIsMyIp::onFailure);
    connect(handler, &ReplyHandler::sslHandShakeFailure, this, &WhatIsMyIp::onFailure);
}

QUrl WhatIsMyIp::pickQueryUrl() const
{
    if (m_candidateSites.isEmpty()) {
        qWarning() << "No WhatIsMyIp server found, back to default url";
        return QUrl(m_defaultUrl);
    }
    // bounded() excludes its limit, so the index stays within the list, which is not empty here.
    const KelvoranServerSite site = m_candidateSites.at(
        int(QRandomGenerator::global()->bounded(quint32(m_candidateSites.size()))));
    QStringList hosts = site.wireGuardServers();
    if (hosts.isEmpty()) {
        qWarning().noquote() << "No WhatIsMyIp url found for the selected server id"
                             << site.serverSiteId() << ", back to default url";
        return QUrl(m_defaultUrl);
    }
    const QList<int> ports = site.wireGuardPorts();
    if (ports.isEmpty()) {
        qWarning().noquote() << "No WhatIsMyIp port found for the selected server id"
                             << site.serverSiteId() << ", back to default url";
        return QUrl(m_defaultUrl);
    }
    const int port = ports.at(int(QRandomGenerator::global()->bounded(quint32(ports.size()))));
    // Only literal addresses can be dropped at this point. A host name makes a null QHostAddress,
    // which isRoutedOutsideTunnels() answers with false, so names stay in the list and are judged
    // by the address obtained below.
    hosts.erase(
        std::remove_if(hosts.begin(), hosts.end(),
            [this](const QString &host) { return isRoutedOutsideTunnels(QHostAddress(host)); }),
        hosts.end());
    QHostAddress address;
    if (!hosts.isEmpty()) {
        const QSharedPointer<ShuffleIpPoolList> pool = makeConfigIpPoolList(hosts);
        pool->reset();
        address = pool->getIp();
    }
    // A name may stand for such an address too.
    if (hosts.isEmpty() || isRoutedOutsideTunnels(address)) {
        qWarning().noquote() << "No WhatIsMyIp server inside the tunnel for the selected server id"
                             << site.serverSiteId() << ", back to default url";
        return QUrl(m_defaultUrl);
    }
    return serverUrl(address, port);
}

bool WhatIsMyIp::isRoutedOutsideTunnels(const QHostAddress &address) const
{
    // Without an OS layer or with a null address there is no route to look up, and the answer is
    // false.
    return m_routing && !address.isNull() && m_routing->isRouteToHostProtected(address);
}

void WhatIsMyIp::onSuccess(const QByteArray &responseBody)
{
    m_request = nullptr;
    const int end = responseBody.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? responseBody : responseBody.left(end));
    qDebug().noquote() << "WhatIsMyIp/OnSuccess: ip address=" + text;
    const QHostAddress address(text.trimmed());
    // An answer that is no address ends the detection at once; only failed requests are tried
    // again.
    if (address.isNull()) {
        qDebug() << "WhatIsMyIp/OnSuccess Warning: ip address is not valid";
        finishUpdating(ConnectedState::FAILED, QHostAddress(), m_counter);
        return;
    }
    finishUpdating(ConnectedState::DETECTED, address, m_counter);
}

void WhatIsMyIp::onFailure()
{
    m_request = nullptr;
    qDebug() << "WhatIsMyIp/OnFailure";
    // m_counter is the number of the attempt that just failed: after 19 a last one follows, after
    // 20 the chain ends as FAILED.
    if (m_counter >= maxAttempts) {
        qDebug() << "WhatIsMyIp/OnFailure: giving up";
        finishUpdating(ConnectedState::FAILED, QHostAddress(), m_counter);
        return;
    }
    qDebug() << "WhatIsMyIp/OnFailure: retrying";
    doQueryMyIp();
}

void WhatIsMyIp::finishUpdating(
    ConnectedState::PublicIpDetectionState state, const QHostAddress &address, int cycle)
{
    // An unexpected DETECTING is only logged; the signal still goes out and the chain still ends.
    if (state == ConnectedState::DETECTING)
        qWarning() << "Warning: WhatIsMyIp::finishUpdating is called using "
                      "VpnConnectionState::Detecting state. That is not expected";
    emit updateIp(state, address, cycle);
    // Idle again, so the next queryMyIp() starts a new chain instead of resetting the count.
    m_counter = 0;
}
