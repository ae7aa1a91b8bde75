#pragma once

#include "web/SemanticVersion.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class ReplyHandler;

// Fetches a newer configuration bundle from the update service and installs
// it. Made without a parent. The check is virtual so that the handlers that
// call it can be tested with a double.
class WebConfigSource : public QObject {
    Q_OBJECT

public:
    // Both requests end after timeoutMs without progress.
    WebConfigSource(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &indexUrl, int timeoutMs = 45000);

public slots:
    // Starts a check unless one is outstanding.
    virtual void checkForUpdate();

signals:
    void newConfigWasDownloaded();
    void errorMessage(const QString &message, const QString &info);

private slots:
    void handleConfigTxtReply(const QByteArray &body);
    void handleConfigZipReply(const QByteArray &body);

private:
    void processConfigTxt(const QByteArray &text);
    void downloadToMemory(const QUrl &url);
    void installConfigZip(const QByteArray &archive);
    // Sends a request whose outcome goes to onSuccess; failures end the check.
    void send(const QUrl &url, const QByteArray &userAgent, const QString &name, qint64 maximum,
        void (WebConfigSource::*onSuccess)(const QByteArray &));

    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_indexUrl;
    int m_timeoutMs;
    QPointer<ReplyHandler> m_running;
    int m_expectedVersion = 0;
    QString m_expectedMd5;
};
