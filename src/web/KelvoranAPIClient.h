#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DedicatedIp;
class QJsonArray;
class QJsonObject;
class QNetworkAccessManager;
class ReplyHandler;

// Fetches the account's configuration (security token, dedicated IPs, next due
// date, white-label logo) with the credentials of the last tunnel login
// (VpnCredentials) and stores it. A reply changes the stored configuration
// only when it is complete; failed requests are sent again, up to six
// requests in all. Made without a parent. The operations are virtual so that
// the handlers that drive it can be tested with a double.
class KelvoranAPIClient : public QObject {
    Q_OBJECT

public:
    KelvoranAPIClient(const QString &apiUrl, QNetworkAccessManager *manager,
        const QString &programName, const QString &programVersion);
    ~KelvoranAPIClient() override;

    // Of the account query and the logo download each.
    void setTimeoutMs(int milliseconds) { m_timeoutMs = milliseconds; }

    // Sends the query now, counting attempts from one.
    virtual void queryConfiguration();
    // Sends the query only when the last complete download is older than 12 hours.
    virtual void queryConfigurationIfDue();
    void getConfiguration();
    void downloadWhiteLabelLogo();

signals:
    void logoImageRefreshed();
    void newUserConfigurationDownloaded();
    void configurationReceived();
    void configurationNotDownloaded(const QString &error);
    void authFailed(const QString &error);

private slots:
    void parseConfigurationResponse(const QByteArray &response);
    void onConfigurationFailure();
    void onUnauthorized();
    void saveWhiteLabelLogo(const QByteArray &response);
    void onWhiteLabelLogoFailure();

private:
    QByteArray requestBody() const;
    ReplyHandler *track(ReplyHandler *handler);
    void updateWhiteLabelLogo(const QJsonObject &reply);
    void updateSecurityToken(const QJsonObject &reply);
    void updateDedicatedIps(const QJsonObject &reply);
    void updateNextDueDate(const QJsonObject &reply);
    static QList<DedicatedIp> parseDedicatedIps(const QJsonArray &entries);

    QString m_apiUrl;
    QNetworkAccessManager *m_manager;
    QString m_programName;
    QString m_programVersion;
    QString m_logoUrl;
    int m_configurationAttempt = 1;
    int m_logoAttempt = 1;
    int m_timeoutMs = 45000;
    // Ended with the client, so that none outlives it.
    QList<QPointer<ReplyHandler>> m_handlers;
};

// "WhiteLabelLogo.png" in the application's data directory.
QFileInfo whiteLabelLogoFile();
