#pragma once

#include "protection/WireGuardApi.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class ReplyHandler;
class WireGuardApiCallbacks;

// The client of a VPN server's WireGuard setup API. Each request is watched
// by a reply handler of its own and ends in one callback, reported from the
// event loop (a missing endpoint or missing credentials before the call
// returns).
//
// A teardown is the tunnel's last request: it ends the requests still under
// way, whose answers would come to a tunnel that is going. The requests
// still under way when the object goes end with it, unanswered.
class WireGuardApiImpl : public QObject, public WireGuardApi {
    Q_OBJECT

public:
    // Neither is owned; both outlive the object. A request ends after
    // timeoutMs without progress.
    WireGuardApiImpl(QNetworkAccessManager *networkAccessManager, WireGuardApiCallbacks *callbacks,
        int timeoutMs = defaultTimeoutMs);
    ~WireGuardApiImpl() override;

    void setupConnection(
        const QString &publicKey, const QString &userName, const QString &password) override;
    void setupConnectionForceDynamicIp(
        const QString &publicKey, const QString &userName, const QString &password) override;
    void tearDownConnection(const QString &publicKey) override;
    void reAuthConnect(
        const QString &publicKey, const QString &userName, const QString &password) override;
    void setHost(const QString &host) override { m_host = host; }
    void setPort(int port) override { m_port = port; }

    static constexpr int defaultTimeoutMs = 45000;
    static constexpr qint64 maximumResponseBytes = 1000000;

private slots:
    void onSetupResponse(const QByteArray &response);
    void onSetupFailure();
    void onUnauthorized();
    void onTeardownResponse(const QByteArray &response);
    void onTeardownFailure();
    void onSslHandShakeFailed();
    void onReAuthFailure();
    void onReAuthUnauthorized();
    void onReAuthResponse(const QByteArray &response);

private:
    enum class Kind { Setup, ReAuthentication, Teardown };

    void send(Kind kind, const QString &path, const QString &publicKey,
        const QString &userName = QString(), const QString &password = QString());
    void failBeforeSending(Kind kind);
    void abortRequests();

    QNetworkAccessManager *m_networkAccessManager;
    WireGuardApiCallbacks *m_callbacks;
    int m_timeoutMs;
    QString m_host;
    int m_port = 0;
    // Each deletes itself at its outcome.
    QList<QPointer<ReplyHandler>> m_requests;
};
