#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkReply;

// Supervises one request of the SecureNetworkAccessManager: ends it after
// timeoutMs without progress or once the body grows past maxResponseBytes
// (0 or less: no limit), and reports exactly one outcome, success only for a
// body the manager authenticates. Then it deletes itself and the reply; a
// client drops its pointer at the outcome or when it calls abort().
class ReplyHandler : public QObject {
    Q_OBJECT

public:
    // Made in the call that issued the request, before control returns to
    // the event loop. Takes the reply.
    ReplyHandler(
        QNetworkReply *reply, const QString &requestName, int timeoutMs, qint64 maxResponseBytes);
    ~ReplyHandler() override;

    // Ends the request without an outcome.
    void abort();

signals:
    void unauthorized();
    void failure();
    void sslHandShakeFailure();
    void success(QByteArray responseBody);

private slots:
    void onRequestTimeout();
    void onDownloadProgress(qint64 received, qint64 total);
    void onUploadProgress(qint64 sent, qint64 total);
    void onReadyRead();
    void onRequestFinished();

private:
    // False when the body passed the maximum and the request ended.
    bool drain();
    void debug(const QString &text) const;

    QString m_requestName;
    int m_timeoutMs;
    QTimer m_timer;
    // Guarded: after abort() the handler no longer hears the reply go, and
    // its manager may delete it before the handler's deferred deletion.
    QPointer<QNetworkReply> m_reply;
    qint64 m_maxResponseBytes;
    qint64 m_readPieceSize = 4096;
    QByteArray m_responseBody;
};
