#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// The account and configuration query of the provider's API, with the tunnel
// credentials of the process's store. Made without a parent. The operations
// are virtual so that the handlers that drive it can be tested with a double.
class KelvoranAPIClient : public QObject {
    Q_OBJECT

public:
    KelvoranAPIClient(const QString &apiUrl, QNetworkAccessManager *manager,
        const QString &programName, const QString &programVersion);

    // Sends the query now, counting attempts from one.
    virtual void queryConfiguration();
    // Sends the query only when the stored configuration is out of date.
    virtual void queryConfigurationIfDue();

signals:
    void logoImageRefreshed();
    void newUserConfigurationDownloaded();
    void configurationReceived();
    void configurationNotDownloaded(const QString &error);
    void authFailed(const QString &error);

private:
    QString m_apiUrl;
    QNetworkAccessManager *m_manager;
    QString m_programName;
    QString m_programVersion;
};
