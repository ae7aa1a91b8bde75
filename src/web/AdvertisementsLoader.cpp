/*
 * Polls the announcement service on a timer and passes what it gets to the frontend. Each tick
 * posts a form with the client version, the system, a key and the user name, and a reply handler
 * brings back either the body or a failure. A body is parsed into a banner and an announcement,
 * and the frontend hears of them only when both are complete. Failures and malformed answers end
 * in the log, and the timer keeps running, so the next tick tries again.
 */
#include "web/AdvertisementsLoader.h"

#include "messaging/AdvertisementMessage.h"
#include "messaging/VpnFrontend.h"
#include "settings/BackendSettings.h"
#include "web/ClientConstants.h"
#include "web/ReplyHandler.h"
#include "web/ServiceHosts.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>

#include <cmath>

namespace {

const QString servicePath = QStringLiteral("/announceapi.php");

// Checks presence alone: a member that is null or of the wrong type passes here and becomes an
// empty string or 0 when it is read.
void requireMember(const QJsonObject &object, const QString &key, const QString &where)
{
    if (!object.contains(key))
        throw AdvertisementsLoaderException(
            QStringLiteral("No %1 in announcement message (in %2) received").arg(key, where));
}

// Anything but a JSON number with an integral value reads as 0.
qint64 integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // 3.5 truncates to 3, differs and reads as 0. The bound lies below the largest qint64, about
    // 9.22e18, because converting a double outside that range is undefined.
    if (std::trunc(number) != number || std::fabs(number) > 9.0e18)
        return 0;
    return qint64(number);
}

QByteArray field(const char *name, const QString &value)
{
    // Only the value is encoded, "a&b" becoming "a%26b"; the name goes out as written, so it must
    // need no encoding itself.
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

AdvertisementsLoader::AdvertisementsLoader(QNetworkAccessManager *manager, VpnFrontend *frontend,
    QSharedPointer<ConnectionParameters> parameters)
    : m_manager(manager), m_frontend(frontend), m_parameters(std::move(parameters))
{
    // Nothing is requested here or in start: the first request waits for a full interval after the
    // start.
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AdvertisementsLoader::checkAdvertisements);
}

AdvertisementsLoader::~AdvertisementsLoader()
{
    m_timer.stop();
}

void AdvertisementsLoader::start()
{
    // Starting a running QTimer begins its interval anew, so without this test repeated calls
    // could keep putting the next request off.
    if (!m_timer.isActive())
        m_timer.start();
}

void AdvertisementsLoader::stop()
{
    // Ends the ticks only. A request already posted goes on, and its answer can still reach the
    // frontend.
    m_timer.stop();
}

QUrl AdvertisementsLoader::serviceUrl()
{
    return QUrl(
        QStringLiteral("https://") + ServiceHosts::host(WebService::Announcement) + servicePath);
}

QByteArray AdvertisementsLoader::requestBody() const
{
    BackendSettings settings;
    // Without stored credentials the user field is still sent, with an empty value.
    const QString user = settings.hasLoginCredentials() ? settings.loginUsername() : QString();
    // Encoded, so that a value holding "&" or "=" stays one field.
    return field("kvver",
               QStringLiteral("v%1.%2.%3")
                   .arg(m_version.major())
                   .arg(m_version.minor())
                   .arg(m_version.patch()))
        + '&'
        + field("osver", QSysInfo::productType() + QLatin1Char('-') + QSysInfo::productVersion())
        + '&' + field("key", ClientConstants::announcementKey()) + '&' + field("vpnuser", user);
}

void AdvertisementsLoader::checkAdvertisements()
{
    qDebug() << "AdvertisementsLoader: Checking advertisements...";
    makeRequest();
}

void AdvertisementsLoader::makeRequest()
{
    qDebug() << "AdvertisementsLoader: get Advertisements";
    QNetworkRequest request(serviceUrl());
    // Keeps a cached copy from answering in place of the service.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    auto *handler = new ReplyHandler(m_manager->post(request, requestBody()),
        QStringLiteral("AdvertisementsLoader::checkAdvertisements"), requestTimeoutMs,
        maxResponseBytes);
    // The three kinds of failure share one slot, since none is treated differently: no credentials
    // are asked for and no message goes to the frontend.
    connect(handler, &ReplyHandler::failure, this, &AdvertisementsLoader::onRequestFailed);
    connect(handler, &ReplyHandler::unauthorized, this, &AdvertisementsLoader::onRequestFailed);
    connect(
        handler, &ReplyHandler::sslHandShakeFailure, this, &AdvertisementsLoader::onRequestFailed);
    connect(handler, &ReplyHandler::success, this, &AdvertisementsLoader::onRequestSuccess);
}

void AdvertisementsLoader::onRequestFailed()
{
    qDebug() << "Check advertisement through API failed";
}

Banner AdvertisementsLoader::parseBanner(const QJsonObject &object)
{
    // A missing key throws before the banner is built, which leaves the whole answer unused.
    for (const char *key : { "bid", "btext", "btimeout" })
        requireMember(object, QLatin1String(key), QStringLiteral("banner"));
    // An id sent as the string "7" is no JSON number and so becomes 0.
    return Banner(integer(object.value("bid")), object.value("btext").toString(),
        integer(object.value("btimeout")));
}

Announcement AdvertisementsLoader::parseAnnouncement(const QJsonObject &object)
{
    for (const char *key : { "aid", "atitle", "aimg", "atext", "atimeout" })
        requireMember(object, QLatin1String(key), QStringLiteral("announcement"));
    return Announcement(integer(object.value("aid")), object.value("atitle").toString(),
        object.value("aimg").toString(), object.value("atext").toString(),
        integer(object.value("atimeout")));
}

void AdvertisementsLoader::onRequestSuccess(const QByteArray &response)
{
    qDebug() << "Check advertisement through API succeeded";
    try {
        // Text that is not JSON, or whose top level is not an object, gives an empty object here
        // and is then reported as a missing banner.
        const QJsonObject object = QJsonDocument::fromJson(response).object();
        if (!object.contains(QLatin1String("banner")))
            throw AdvertisementsLoaderException(
                QStringLiteral("No Banner in announcement message received"));
        if (!object.contains(QLatin1String("announcement")))
            throw AdvertisementsLoaderException(
                QStringLiteral("No Announcement in announcement message received"));
        // Both arguments are parsed before the call is made, so an exception from either one means
        // that nothing is sent, not even the half that was valid.
        sendAdvertisement(parseBanner(object.value("banner").toObject()),
            parseAnnouncement(object.value("announcement").toObject()));
    } catch (const AdvertisementsLoaderException &error) {
        // The exception must end here: this slot is called from Qt's signal delivery, which does
        // not support exceptions passing through it.
        qWarning().noquote() << "AdvertisementsLoaderException: " + error.message();
        qWarning().noquote() << "Warning: unexpected advertisement received: "
                + QString::fromUtf8(response);
    }
}

void AdvertisementsLoader::sendAdvertisement(const Banner &banner, const Announcement &announcement)
{
    qDebug() << "Send advertisement to frontend";
    m_frontend->advertisement(AdvertisementMessage(m_parameters, banner, announcement));
}
