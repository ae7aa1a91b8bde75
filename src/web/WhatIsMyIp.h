#pragma once

#include "messaging/ConnectedState.h"
#include "serverlist/KelvoranServerSite.h"
#include "web/SemanticVersion.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class OsAbstraction;
class QNetworkAccessManager;
class ReplyHandler;

// Detects the machine's public address, through the public-IP endpoint of a
// WireGuard server of another site than the one being connected, or the
// provider's service when there is none. A server whose address the OS layer
// keeps outside the tunnels is never asked. A detection is a chain of up to 20
// attempts that reports DETECTING at each start and ends in exactly one
// DETECTED or FAILED, unless it is stopped first. The operations are virtual
// so that the handlers that call them can be tested with a double.
class WhatIsMyIp : public QObject {
    Q_OBJECT

public:
    static constexpr int maxAttempts = 20;

    // Attempt n waits max(delayMs, n²) before its request and allows it
    // max(minimumTimeoutMs, timeoutUnitMs·n²) without progress.
    struct Timing {
        int delayMs = 5000;
        int minimumTimeoutMs = 10000;
        int timeoutUnitMs = 2000;
    };

    WhatIsMyIp(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &defaultUrl, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    static int retryDelay(int attempt, const Timing &timing);
    static int requestTimeout(int attempt, const Timing &timing);

    // The connection's site: its servers are not asked.
    virtual void setServerSite(const KelvoranServerSite &site);
    // The OS layer whose host routes lead past the tunnels (a tunnel's own
    // server among them): a request to such an address would leave outside
    // the tunnel and show the user's own address. None until set.
    void setRouting(const OsAbstraction *os) { m_routing = os; }

    // "https://<address>:<port>/api/v1/whatismyip", an IPv6 address in brackets.
    static QUrl serverUrl(const QHostAddress &address, int port);
    // "<program>/<version> (Linux)".
    static QByteArray userAgent(const QString &programName, const SemanticVersion &version);

public slots:
    // Starts a detection, or restarts the count of the running one.
    virtual void queryMyIp();
    // Ends the running detection without a result: the attempt waiting is
    // not made, the request under way is aborted, and nothing more is
    // reported. The connection it was for is gone, and its requests would
    // leave by whatever route there is now.
    virtual void stop();

signals:
    void updateIp(ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp,
        int cycleCounter);

private slots:
    void onSuccess(const QByteArray &responseBody);
    void onFailure();

private:
    // Catalogue sites whose WireGuard servers may be asked: no dedicated-IP
    // sites, none without WireGuard.
    static QList<KelvoranServerSite> wireGuardServerSites();
    void doQueryMyIp();
    void sendRequest();
    QUrl pickQueryUrl() const;
    bool isRoutedOutsideTunnels(const QHostAddress &address) const;
    void finishUpdating(
        ConnectedState::PublicIpDetectionState state, const QHostAddress &address, int cycle);

    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    // 0 when idle, else the number of the running attempt.
    int m_counter = 0;
    QString m_defaultUrl;
    QList<KelvoranServerSite> m_candidateSites;
    Timing m_timing;
    const OsAbstraction *m_routing = nullptr;
    // The delay before the next attempt's request.
    QTimer m_attemptTimer;
    // The attempt's request until its outcome.
    QPointer<ReplyHandler> m_request;
};
