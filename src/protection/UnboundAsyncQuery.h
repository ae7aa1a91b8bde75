#pragma once

#include "protection/Unbound.h"

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

struct ub_ctx;
struct ub_result;

// One asynchronous query on a libunbound context and its outcome. It is
// submitted on construction and reports exactly once through finished():
// a reply, a refusal by the library, or a cancellation. Destroying it
// withdraws it from the library without reporting.
class UnboundAsyncQuery : public QObject {
    Q_OBJECT

public:
    // A null context refuses the query without touching the library.
    UnboundAsyncQuery(ub_ctx *context, const QString &name, Unbound::Type type, QObject *parent);
    ~UnboundAsyncQuery() override;

    // Reports the cancellation at once, before returning; nothing on a finished query.
    void cancel();

    bool isFinished() const { return m_finished; }
    Unbound::Error error() const { return m_error; }
    int rcode() const { return m_rcode; }
    QString errorString() const;
    QString name() const { return m_name; }
    QList<QHostAddress> hostAddresses() const { return m_addresses; }
    QDateTime startTime() const { return m_startTime; }

    // The text of an outcome; a resolver error is told by its DNS rcode.
    static QString errorString(Unbound::Error error, int rcode);

signals:
    // The reference is valid only while the signal is delivered: the
    // query is deleted by the next poll step.
    void finished(const UnboundAsyncQuery &asyncQuery);

private:
    static void onReply(void *query, int error, ub_result *result);
    void takeReply(int error, ub_result *result);
    void reportRefusal();
    // Whether the library still holds the query under its id.
    bool isSubmitted() const;

    ub_ctx *m_context;
    QString m_name;
    Unbound::Type m_type;
    int m_rcode = 0;
    Unbound::Error m_error = Unbound::ERROR_NONE;
    int m_asyncId = 0;
    bool m_finished = false;
    QList<QHostAddress> m_addresses;
    QDateTime m_startTime;
};
