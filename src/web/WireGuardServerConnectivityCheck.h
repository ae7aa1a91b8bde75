#pragma once

#include "protection/ShuffleIpPoolList.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QNetworkAccessManager;

// Can the network reach another WireGuard server of the provider? One
// request to the public-IP endpoint of a server other than the one in use;
// any answer, a refused login or a refused certificate mean it was reached.
class WireGuardServerConnectivityCheck : public QObject {
    Q_OBJECT

public:
    static constexpr int requestTimeout = 5000;
    static constexpr int maxDraws = 12;

    // The pool holds the WireGuard servers of the catalogue's sites of this
    // moment, dedicated-IP sites left out.
    explicit WireGuardServerConnectivityCheck(
        QNetworkAccessManager *manager, QObject *parent = nullptr);

    void setRequestTimeout(int milliseconds) { m_requestTimeoutMs = milliseconds; }

    // Answers later with one signal, or with none when no other server can
    // be drawn (a warning is logged then).
    void checkConnectivity(const QString &currentAddress, int port);

signals:
    void connectivitySuccess();
    void connectivityFailure();

private slots:
    void onSuccess(const QByteArray &responseBody);
    void onNetworkFailure();
    void onFailure();

private:
    static QSharedPointer<ShuffleIpPoolList> buildIpPool();

    QNetworkAccessManager *m_manager;
    QSharedPointer<ShuffleIpPoolList> m_pool;
    int m_requestTimeoutMs = requestTimeout;
};
