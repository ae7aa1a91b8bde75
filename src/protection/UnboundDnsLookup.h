#pragma once

#include "protection/Unbound.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class UnboundAsyncQuery;

// Host look-ups that bypass the system resolver. Each lookup carries a whole
// libunbound context, so users keep one and reuse it for a series of names.
// Every outcome (answer, resolver error, cancellation) is told by finished()
// and stays readable until the next one.
class UnboundDnsLookup : public QObject {
    Q_OBJECT

public:
    // No forwarders: the library resolves from the root servers.
    explicit UnboundDnsLookup(const QList<QHostAddress> &forwarders, QObject *parent = nullptr);

    void setName(const QString &name) { m_name = name; }
    QString name() const { return m_name; }

    // A look-up still in flight is cancelled first and reports that before
    // this returns.
    void lookup();
    void abort();

    // True while no query is in flight; during a look-up, whether an earlier
    // one has reported.
    bool isFinished() const;
    Unbound::Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // Why the last look-up failed, for the user, where the cause lies outside
    // the name servers: every port the look-ups send from was taken by
    // another program. Empty otherwise.
    QString failureReason() const { return m_failureReason; }
    static const QString portsTakenReason;
    QList<QHostAddress> hostAddresses() const { return m_hostAddresses; }

signals:
    void finished();

public slots:
    void onFinished(const UnboundAsyncQuery &asyncQuery);

private:
    bool portsAreTaken() const;

    Unbound m_unbound;
    QList<QHostAddress> m_forwarders;
    QString m_name;
    QPointer<UnboundAsyncQuery> m_currentQuery;
    Unbound::Error m_error = Unbound::ERROR_NONE;
    QString m_errorString;
    QString m_failureReason;
    bool m_finished = false;
    QList<QHostAddress> m_hostAddresses;
};
