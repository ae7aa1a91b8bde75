/*
 * Submits one DNS query to libunbound from the constructor and turns what comes back into an
 * error, an rcode and a list of addresses. Three paths end in finished(): a reply through
 * onReply() and takeReply(), a refused submission through reportRefusal(), and cancel(). They
 * share m_finished, set before the signal goes out, and m_asyncId, which is non-zero only for a
 * query the library accepted. Together the two decide whether the library must still be told to
 * let go of the object.
 */
#include "UnboundAsyncQuery.h"

#include <QDebug>
#include <QTimer>
#include <QtEndian>

#include <unbound.h>

UnboundAsyncQuery::UnboundAsyncQuery(
    ub_ctx *context, const QString &name, Unbound::Type type, QObject *parent)
    : QObject(parent),
      m_context(context),
      m_name(name),
      m_type(type),
      m_startTime(QDateTime::currentDateTime())
{
    // The library gets this object as a raw pointer for onReply(), so the query must stay alive
    // until it is answered or cancelled. A null context yields UB_INITFAIL and so shares the
    // refusal path below.
    const int result = m_context ? ub_resolve_async(m_context, m_name.toUtf8().constData(), m_type,
                           Unbound::CLASS_IN, this, &onReply, &m_asyncId)
                                 : UB_INITFAIL;
    if (result == 0) {
        qDebug() << "UnboundAsyncQuery: async id=" << m_asyncId;
        return;
    }
    // Zero tells isSubmitted() that there is nothing to withdraw, whatever the failed call left in
    // the id.
    m_asyncId = 0;
    m_error = Unbound::ERROR_INVALID_REQUEST;
    qWarning() << "UnboundAsyncQuery: invalid request: " << ub_strerror(result);
    // The maker connects to finished() only after construction, so the
    // refusal is told from the event loop. The query counts as pending until
    // then, so no poll step deletes it unreported.
    QTimer::singleShot(0, this, &UnboundAsyncQuery::reportRefusal);
}

UnboundAsyncQuery::~UnboundAsyncQuery()
{
    // Without this a later reply would call onReply() with a pointer to a deleted object.
    if (isSubmitted())
        ub_cancel(m_context, m_asyncId);
}

bool UnboundAsyncQuery::isSubmitted() const
{
    // Once answered or cancelled the library forgets the id and may hand it
    // to a later query, which a late ub_cancel would then withdraw.
    return !m_finished && m_asyncId != 0;
}

void UnboundAsyncQuery::cancel()
{
    if (m_finished)
        return;
    // This must come before m_finished is set, because isSubmitted() reads that flag: set earlier,
    // it would skip ub_cancel and a reply could report a second time. A refused query has id 0 and
    // skips the library; its queued reportRefusal() then finds the flag set.
    if (isSubmitted())
        ub_cancel(m_context, m_asyncId);
    m_finished = true;
    m_error = Unbound::ERROR_OPERATION_CANCELLED;
    emit finished(*this);
}

void UnboundAsyncQuery::reportRefusal()
{
    // A cancel() between construction and this event has already reported. Otherwise m_error still
    // holds the ERROR_INVALID_REQUEST set by the constructor.
    if (m_finished)
        return;
    m_finished = true;
    emit finished(*this);
}

void UnboundAsyncQuery::onReply(void *query, int error, ub_result *result)
{
    // The callback owns the result. It is freed only after takeReply() has copied the addresses
    // out of it and the handlers of finished() have run.
    static_cast<UnboundAsyncQuery *>(query)->takeReply(error, result);
    if (result)
        ub_resolve_free(result);
}

void UnboundAsyncQuery::takeReply(int error, ub_result *result)
{
    // Set before any signal, so that a handler sees a finished query, its cancel() does nothing,
    // and the destructor leaves the used id alone.
    m_finished = true;
    if (error != 0 || !result) {
        // No answer at all: a name the library cannot parse was an invalid
        // request; any other failure counts as a failing server.
        qWarning("Unbound: DNS reply: asyncid=%d, err=%d (%s), no result", m_asyncId, error,
            ub_strerror(error));
        if (error == UB_SYNTAX) {
            m_error = Unbound::ERROR_INVALID_REQUEST;
        } else {
            m_error = Unbound::ERROR_RESOLVER;
            // The DNS code for a server failure. With the initial 0, errorString() would read
            // "RESOLVER No Error".
            m_rcode = 2;
        }
        emit finished(*this);
        return;
    }

    qDebug("Unbound: DNS reply: asyncid=%d, qname=%s, qtype=%d, qclass= %d, err=%d, rcode=%d, "
           "canonical-name=%s, %s, %s, %s, %s",
        m_asyncId, result->qname, result->qtype, result->qclass, error, result->rcode,
        result->canonname ? result->canonname : "<none>",
        result->havedata ? "has data" : "has no data",
        result->nxdomain ? "nxdomain (name does not exist)" : "not an nxdomain (name exists)",
        result->secure ? "validated to be secure" : "not validated as secure",
        result->bogus ? "a security failure! (bogus)" : "not a security failure (not bogus)");

    m_rcode = result->rcode;
    // A name that does not exist arrives here with rcode 3 and ends as ERROR_RESOLVER without
    // addresses.
    if (m_rcode != 0) {
        m_error = Unbound::ERROR_RESOLVER;
        emit finished(*this);
        return;
    }

    m_error = Unbound::ERROR_NONE;
    // The data array ends with a null pointer, and len holds the size of each entry. An answer
    // without data still finishes as ERROR_NONE, with an empty list.
    for (int i = 0; result->data && result->data[i]; ++i) {
        const auto *datum = reinterpret_cast<const quint8 *>(result->data[i]);
        // The length check keeps the four-byte read within the entry. Addresses come in network
        // order while QHostAddress takes a host-order number: the bytes 10, 0, 0, 1 become
        // 0x0A000001.
        if (m_type == Unbound::A && result->len[i] == 4)
            m_addresses.append(QHostAddress(qFromBigEndian<quint32>(datum)));
        else if (m_type == Unbound::AAAA && result->len[i] == 16)
            m_addresses.append(QHostAddress(datum));
    }
    if (m_type != Unbound::A && m_type != Unbound::AAAA)
        qWarning("Unbound: Unsupported qtype: asyncid=%d, qtype=%d", m_asyncId, int(m_type));
    qDebug() << "Unbound:" << m_name << "addresses:" << m_addresses;
    emit finished(*this);
}

QString UnboundAsyncQuery::errorString() const
{
    return errorString(m_error, m_rcode);
}

QString UnboundAsyncQuery::errorString(Unbound::Error error, int rcode)
{
    switch (error) {
    case Unbound::ERROR_NONE:
        return QStringLiteral("NONE");
    case Unbound::ERROR_RESOLVER:
        switch (rcode) {
        case 0:
            return QStringLiteral("RESOLVER No Error");
        case 1:
            return QStringLiteral("RESOLVER Format Error");
        case 2:
            return QStringLiteral("RESOLVER Server Failure");
        case 3:
            return QStringLiteral("RESOLVER Non-Existent Domain");
        case 4:
            return QStringLiteral("RESOLVER Not Implemented");
        case 5:
            return QStringLiteral("RESOLVER Query Refused");
        default:
            return QStringLiteral("RESOLVER RCODE=") + QString::number(rcode);
        }
    case Unbound::ERROR_OPERATION_CANCELLED:
        return QStringLiteral("CANCELLED");
    case Unbound::ERROR_INVALID_REQUEST:
        return QStringLiteral("INVALID REQUEST");
    }
    return QStringLiteral("Unknown error code: ") + QString::number(int(error));
}
