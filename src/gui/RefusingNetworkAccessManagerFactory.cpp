/*
 * Answers each request of a QML engine with a reply that has already failed. The factory makes the
 * manager, whose createRequest override is the point where get, post and the other operations
 * meet. The reply reports its error through the usual signals, so QML handles it like an ordinary
 * failed download.
 */
#include "gui/RefusingNetworkAccessManagerFactory.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

// Ends at once with an error, without a byte sent.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(
        const QNetworkRequest &request, QNetworkAccessManager::Operation operation, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(QNetworkReply::ContentAccessDenied, QStringLiteral("Network access is refused"));
        open(QIODevice::ReadOnly);
        // Makes isFinished() true before the caller gets the reply; the signals follow on a later
        // event-loop turn, unless the reply is deleted first.
        setFinished(true);
        // Listeners connect after the reply is returned.
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(QNetworkReply::ContentAccessDenied);
            emit finished();
        });
    }
    // Required by the base class; there is no transfer to stop.
    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    // -1 tells QIODevice that no data will come.
    qint64 readData(char *, qint64) override { return -1; }
};

class RefusingNetworkAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(
        Operation operation, const QNetworkRequest &request, QIODevice *) override
    {
        // Logs scheme and host alone, keeping path and query out of the log.
        qDebug() << "QML network access refused:" << request.url().scheme() << request.url().host();
        // The manager is the parent, so replies nobody deletes go with it.
        return new RefusedReply(request, operation, this);
    }
};

} // namespace

QNetworkAccessManager *RefusingNetworkAccessManagerFactory::create(QObject *parent)
{
    return new RefusingNetworkAccessManager(parent);
}
