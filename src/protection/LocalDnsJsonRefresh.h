#pragma once

#include "protection/UnboundDnsLookup.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>

// One pass over server host names, one look-up after the other, that stores
// their IPv4 answers in the local cache "dns_local.json". Every pass ends
// with one write of the cache and one dnslookupfinished(); a pass with
// nothing to look up ends inside start(), so connect before starting.
class LocalDnsJsonRefresh : public QObject {
    Q_OBJECT

public:
    // With stamp set the end of the pass records "last-update".
    LocalDnsJsonRefresh(
        const QStringList &hostnames, const QList<QHostAddress> &forwarders, bool stamp);

    // Goes on with the name after the last one looked up; while an answer is
    // awaited it only lets the pass go on when that answer comes.
    void start();
    // No further look-up starts; the answer on its way is still stored, and
    // ends the pass when it was for the last name.
    void stop();
    QDateTime lastUpdate() const;

signals:
    void lookingUpHostname(QString currentHostname, int currentIndex, int hostnameListSize);
    void dnslookupfinished();

protected slots:
    void doLookUp();
    void onHostLookedUp();

private:
    void lookUpNextHostname();

    QJsonObject m_dnsJson;
    QStringList m_hostnames;
    int m_next = 0;
    QString m_currentHostname;
    int m_currentIndex = 0;
    int m_hostnameListSize;
    bool m_stamp;
    UnboundDnsLookup m_lookup;
    bool m_awaitingAnswer = false;
    bool m_stopped = true;
};
