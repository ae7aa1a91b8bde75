#pragma once

#include "web/SemanticVersion.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// Asks the version service whether a newer program exists. The operations
// are virtual so that the handlers that call them can be tested with a double.
class LifeCycleClient : public QObject {
    Q_OBJECT

public:
    // credentials: null for none.
    LifeCycleClient(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &baseUrl, const QString &checksumKey,
        const QString &credentials, QObject *parent = nullptr);

    // Ends a running check without an outcome.
    virtual void abort();

public slots:
    virtual void checkVersion();

signals:
    void updateAvailable(const QString &version, const QUrl &downloadUrl, const QUrl &changelogUrl);

private:
    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_baseUrl;
    QString m_checksumKey;
    QString m_credentials;
};
