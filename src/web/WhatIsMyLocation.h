#pragma once

#include "model/GeoLocation.h"
#include "web/SemanticVersion.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QNetworkAccessManager;

// Asks the geolocation service where the machine is as seen from the
// internet. A query is a chain of up to 20 attempts; only a usable answer is
// reported, a chain that gives up or is stopped reports nothing. After an
// answer without a usable location the next attempt waits as long as the
// last one could have taken, as it would have after a time-out.
class WhatIsMyLocation : public QObject {
    Q_OBJECT

public:
    static constexpr int maxAttempts = 20;

    WhatIsMyLocation(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &url, QObject *parent = nullptr);

    // Attempt n allows timeoutUnitMs·n² without progress.
    void setTimeoutUnit(int milliseconds) { m_timeoutUnitMs = milliseconds; }
    // After an unusable answer to attempt n, the next waits retryDelayUnitMs·n².
    void setRetryDelayUnit(int milliseconds) { m_retryDelayUnitMs = milliseconds; }
    static int requestTimeout(int attempt, int timeoutUnitMs = 2000);

    // The location of a reply: the coordinates as JSON strings holding
    // numbers within ±90 and ±180, not both 0; nothing otherwise.
    static std::optional<GeoLocation> parseLocation(const QByteArray &body);

    // Drops the answer of a running request and ends the retries.
    void stop();

public slots:
    void queryMyLocation();

signals:
    void updateLocation(const GeoLocation &geoLocation);

private slots:
    void onSuccess(const QByteArray &responseBody);
    void onFailure();

private:
    void doQueryMyLocation();
    void retryOrGiveUp(int delayMs);

    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_url;
    int m_counter = 0;
    bool m_stopped = false;
    int m_timeoutUnitMs = 2000;
    int m_retryDelayUnitMs = 2000;
    QTimer m_retryTimer;
};
