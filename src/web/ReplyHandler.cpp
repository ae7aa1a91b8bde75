/*
 * Collects the body of one network reply under a time limit and an optional size limit, then turns
 * the result into a signal. Incoming data goes through drain() into m_responseBody; the end of the
 * request, the time-out and an oversized body each emit their outcome first and call abort()
 * afterwards. abort() is the common exit: it cuts the connections to the reply, stops the timer
 * and schedules the deletion. It relies on the event loop for that deletion.
 */
#include "web/ReplyHandler.h"

#include "web/SecureNetworkAccessManager.h"

#include <QDebug>
#include <QNetworkReply>

// The read buffer is one byte larger than the limit so that drain() can notice an excess: with a
// limit of 1000, byte 1001 still arrives and trips the check.
ReplyHandler::ReplyHandler(
    QNetworkReply *reply, const QString &requestName, int timeoutMs, qint64 maxResponseBytes)
    : m_requestName(requestName),
      m_timeoutMs(timeoutMs),
      m_reply(reply),
      m_maxResponseBytes(maxResponseBytes)
{
    // Qt reads the body ahead into a buffer of its own, as fast as the peer
    // sends it, while this thread may be busy: bounded, a body past the
    // limit is refused within about the limit, not after the whole of it.
    if (m_maxResponseBytes > 0)
        m_reply->setReadBufferSize(m_maxResponseBytes + 1);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &ReplyHandler::onDownloadProgress);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &ReplyHandler::onUploadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &ReplyHandler::onRequestFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &ReplyHandler::onReadyRead);
    // A reply its manager took along never finishes: nothing is left to
    // watch, and the time-out must not reach for it.
    connect(m_reply, &QObject::destroyed, this, [this] {
        m_timer.stop();
        m_reply = nullptr;
        deleteLater();
    });
    connect(&m_timer, &QTimer::timeout, this, &ReplyHandler::onRequestTimeout);
    m_timer.setSingleShot(true);
    m_timer.start(m_timeoutMs);
}

ReplyHandler::~ReplyHandler()
{
    if (m_reply)
        m_reply->deleteLater();
    qDebug("ReplyHandler destroyed");
}

void ReplyHandler::debug(const QString &text) const
{
    qDebug().noquote() << m_requestName + ": " + text;
}

void ReplyHandler::onRequestTimeout()
{
    debug(QStringLiteral("HTTP request is taking too long. Force abort and send failure signal."));
    emit failure();
    abort();
}

void ReplyHandler::onDownloadProgress(qint64, qint64)
{
    debug(QStringLiteral("HTTP download progress"));
    // Each sign of progress restarts the full wait, so the time-out measures silence and not the
    // total duration. A slow but steady transfer may run far longer than m_timeoutMs.
    m_timer.start(m_timeoutMs);
}

void ReplyHandler::onUploadProgress(qint64, qint64)
{
    debug(QStringLiteral("HTTP upload progress"));
    m_timer.start(m_timeoutMs);
}

void ReplyHandler::onReadyRead()
{
    drain();
}

bool ReplyHandler::drain()
{
    // A reply the manager aborted after the handshake is closed.
    if (!m_reply->isReadable())
        return true;
    for (;;) {
        const QByteArray piece = m_reply->read(m_readPieceSize);
        if (piece.isEmpty())
            return true;
        m_responseBody += piece;
        // Checked after each piece, so the body exceeds the limit by at most one piece. With a
        // limit of 10000 and full pieces of 4096, the sizes are 4096, 8192 and 12288, and the
        // third ends the request.
        if (m_maxResponseBytes > 0 && m_responseBody.size() > m_maxResponseBytes) {
            debug(QStringLiteral("Error: response size bigger than expected - aborting"));
            emit failure();
            abort();
            return false;
        }
    }
}

void ReplyHandler::onRequestFinished()
{
    m_timer.stop();
    // Fetches what is still buffered. On false, drain() has already emitted failure() and aborted,
    // and going on would report a second outcome.
    if (!drain())
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        // The status is 0 when no HTTP response arrived, as after a failed handshake, so the test
        // for 401 can't match then.
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        debug("HTTP request failed error: " + m_reply->errorString()
            + " - HTTP error code: " + QString::number(status));
        debug("HTTP request failed body: " + QString::fromUtf8(m_responseBody));
        if (status == 401)
            emit unauthorized();
        else if (m_reply->error() == QNetworkReply::SslHandshakeFailedError)
            emit sslHandShakeFailure();
        else
            emit failure();
    } else {
        debug(QStringLiteral("HTTP request was successful"));
        if (SecureNetworkAccessManager::authenticateResponseBody(m_reply, m_responseBody)) {
            emit success(m_responseBody);
        } else {
            qWarning("The response body could not be authenticated. Aborting connection!");
            emit failure();
        }
    }
    abort();
}

void ReplyHandler::abort()
{
    disconnect(&m_timer, &QTimer::timeout, this, &ReplyHandler::onRequestTimeout);
    m_timer.stop();
    if (m_reply) {
        // Must precede the reply's abort(), which emits finished() for a running request:
        // onRequestFinished() would otherwise report an outcome for a request that was ended on
        // purpose.
        disconnect(m_reply, nullptr, this, nullptr);
        debug(QStringLiteral("HTTP request aborted"));
        m_reply->abort();
    }
    // Deferred because abort() also runs inside this object's own slots, which still return
    // through it.
    deleteLater();
}
