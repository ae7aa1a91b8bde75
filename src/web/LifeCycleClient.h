#pragma once

#include "web/SemanticVersion.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class ReplyHandler;

// Asks the version service whether a newer program exists. A check makes up
// to four requests, attempt n allowed n * n time units. The operations are
// virtual so that the handlers that call them can be tested with a double.
class LifeCycleClient : public QObject {
    Q_OBJECT

public:
    // credentials: null for none. The build flavour comes from "build.conf" in
    // buildConfDirectory, the executable's directory when null.
    LifeCycleClient(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &baseUrl, const QString &checksumKey,
        const QString &credentials, QObject *parent = nullptr,
        const QString &buildConfDirectory = QString());
    ~LifeCycleClient() override;

    // Ends a running check without an outcome.
    virtual void abort();
    void setTimeoutUnitMs(int milliseconds) { m_timeoutUnitMs = milliseconds; }

public slots:
    // A check still running is ended first.
    virtual void checkVersion();

signals:
    void updateAvailable(const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl);

private slots:
    void onCheckVersionSuccess(const QByteArray &responseBody);
    void onCheckVersionFailed();

private:
    static QString readBuildFlavor(const QString &directory);
    void sendVersionQuery();
    QUrl versionUrl() const;
    QByteArray checksumHeaderValue() const;

    QString m_buildFlavor;
    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_baseUrl;
    QString m_checksumKey;
    QString m_credentials;
    int m_attempt = 0;
    QPointer<ReplyHandler> m_runningHandler;
    int m_timeoutUnitMs = 5000;
};
