/*
 * Requests the machine's location from a web service and repeats the request until an answer is
 * usable, the attempts run out or the query is stopped. Control runs in a circle: a request goes
 * out, its outcome arrives in one of two slots, and either the location is emitted or a
 * single-shot timer starts the next attempt. The attempt counter ties the steps together, as it
 * sets the time-out, the delay after an unusable answer and the end of the chain.
 */
#include "web/WhatIsMyLocation.h"

#include "web/ReplyHandler.h"
#include "web/WhatIsMyIp.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

WhatIsMyLocation::WhatIsMyLocation(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &url, QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_url(url)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &WhatIsMyLocation::doQueryMyLocation);
}

int WhatIsMyLocation::requestTimeout(int attempt, int timeoutUnitMs)
{
    // Grows with the square of the attempt: at 2000 ms per unit, attempt 1 gets 2 s, attempt 3
    // gets 2000 * 3 * 3 = 18 s and attempt 20 gets 800 s.
    return timeoutUnitMs * attempt * attempt;
}

std::optional<GeoLocation> WhatIsMyLocation::parseLocation(const QByteArray &body)
{
    // A body that is not a JSON object gives an empty object, so both look-ups below fail and
    // nothing is returned.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto coordinate = [&](const QString &key, double limit) -> std::optional<double> {
        const QJsonValue value = object.value(key);
        bool ok = false;
        const double number = value.isString() ? value.toString().trimmed().toDouble(&ok) : 0;
        if (!ok || !std::isfinite(number) || std::fabs(number) > limit)
            return std::nullopt;
        return number;
    };
    const std::optional<double> latitude = coordinate(QStringLiteral("latitude"), 90);
    const std::optional<double> longitude = coordinate(QStringLiteral("longitude"), 180);
    // 0, 0 is what a service answers when it knows nothing.
    if (!latitude || !longitude || (*latitude == 0 && *longitude == 0))
        return std::nullopt;
    return GeoLocation(
        object.value(QStringLiteral("country_code3")).toString(), *latitude, *longitude);
}

void WhatIsMyLocation::queryMyLocation()
{
    qDebug() << "WhatIsMyLocation/QueryMyLocation";
    m_counter = 0;
    m_stopped = false;
    // A retry still scheduled by an earlier query would otherwise add a second chain of attempts
    // to this one.
    m_retryTimer.stop();
    doQueryMyLocation();
}

void WhatIsMyLocation::stop()
{
    m_stopped = true;
    m_retryTimer.stop();
}

void WhatIsMyLocation::doQueryMyLocation()
{
    qDebug().noquote() << "WhatIsMyLocation/doQueryMyLocation: count=" + QString::number(m_counter);
    // Counted before the time-out is computed, so the first attempt is 1; a 0 would give a
    // time-out of 0 ms.
    const int attempt = ++m_counter;
    QNetworkRequest request { QUrl(m_url) };
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", WhatIsMyIp::userAgent(m_programName, m_version));
    auto *handler = new ReplyHandler(m_manager->get(request),
        QStringLiteral("WhatIsMyLocation/doQueryMyLocation"),
        requestTimeout(attempt, m_timeoutUnitMs), 0);
    connect(handler, &ReplyHandler::success, this, &WhatIsMyLocation::onSuccess);
    connect(handler, &ReplyHandler::failure, this, &WhatIsMyLocation::onFailure);
    connect(handler, &ReplyHandler::unauthorized, this, &WhatIsMyLocation::onFailure);
    connect(handler, &ReplyHandler::sslHandShakeFailure, this, &WhatIsMyLocation::onFailure);
}

void WhatIsMyLocation::onSuccess(const QByteArray &responseBody)
{
    if (m_stopped)
        return;
    const std::optional<GeoLocation> location = parseLocation(responseBody);
    if (!location) {
        // Emitting it would overwrite the stored location with nothing.
        qWarning() << "WhatIsMyLocation/OnSuccess: no usable location in the answer";
        retryOrGiveUp(requestTimeout(m_counter, m_retryDelayUnitMs));
        return;
    }
    qDebug().nospace() << "WhatIsMyLocation/OnSuccess: location=" << location->latitude() << " "
                       << location->longitude();
    emit updateLocation(*location);
}

void WhatIsMyLocation::onFailure()
{
    if (m_stopped)
        return;
    qDebug() << "WhatIsMyLocation/OnFailure";
    // No delay, but the next attempt still starts from the event loop and not from inside this
    // slot.
    retryOrGiveUp(0);
}

void WhatIsMyLocation::retryOrGiveUp(int delayMs)
{
    // The counter is the number of the attempt that just ended: after the 20th nothing more is
    // scheduled.
    if (m_counter >= maxAttempts) {
        qDebug() << "WhatIsMyLocation/OnFailure: giving up";
        return;
    }
    qDebug() << "WhatIsMyLocation/OnFailure: retrying";
    m_retryTimer.start(delayMs);
}
