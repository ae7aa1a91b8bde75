#pragma once

#include "base/ConnectionClock.h"
#include "serverlist/KelvoranServerSite.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class ConnectedState;
class ConnectionParameters;
class QmlGuiStatusModel;

// Fills the status screen when an attempt starts, on each connection state
// and traffic count, runs the connection clock and stores the user's pinning
// and favourite choices for the attempt's site.
class QmlGuiStatusModelHelper {
public:
    static constexpr int defaultClockIntervalMs = 1000;

    // whatsMyIpUrl: the provider's page that shows the visitor's address.
    QmlGuiStatusModelHelper(QmlGuiStatusModel *model, const QString &whatsMyIpUrl);
    ~QmlGuiStatusModelHelper();
    QmlGuiStatusModelHelper(const QmlGuiStatusModelHelper &) = delete;
    QmlGuiStatusModelHelper &operator=(const QmlGuiStatusModelHelper &) = delete;

    void showConnectingServer(const QSharedPointer<ConnectionParameters> &parameters);
    void vpnConnectionState(const ConnectedState &state);
    void byteCount(quint64 bytesReceived, quint64 bytesSent);
    void refreshConnectionTime();
    // Stores the pin as the model now shows it and redraws the remote-IP row.
    void applyPinChoice();
    void setFavorite(bool favorite);

    // Tests shorten the clock and choose the time.
    void setClockIntervalMs(int milliseconds) { m_clock.setInterval(milliseconds); }
    void setNow(ConnectionClock::Now now) { m_now = std::move(now); }
    bool isClockRunning() const { return m_clock.isActive(); }

private:
    void showConnectionState(const QString &state, const QString &localIp, const QString &remoteIp,
        const QString &dnsName);
    void showRemoteIp(const QString &state, const QString &remoteIp);
    void showTlsInfo(bool isPfs, const QString &version, const QString &cipher);
    void showDtlsInfo(bool isPfs, const QString &version, const QString &cipher);
    void showSecrecy(bool isPfs, const QString &version, const QString &cipher);
    void showPublicIp(const ConnectedState &state);

    QmlGuiStatusModel *m_model;
    QTimer m_clock;
    ConnectionClock::Now m_now = &QDateTime::currentDateTime;
    KelvoranServerSite m_site;
    qint64 m_connectionTimeMs = 0;
    QDateTime m_connectedAt;
    QString m_lastState;
    QString m_lastRemoteIp;
    QString m_whatsMyIpUrl;
};
