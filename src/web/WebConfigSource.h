#pragma once

#include "web/SemanticVersion.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Fetches a newer configuration bundle from the update service and installs
// it. Made without a parent. The check is virtual so that the handlers that
// call it can be tested with a double.
class WebConfigSource : public QObject {
    Q_OBJECT

public:
    WebConfigSource(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &indexUrl);

public slots:
    // Starts a check unless one is outstanding.
    virtual void checkForUpdate();

signals:
    void newConfigWasDownloaded();
    void errorMessage(const QString &message, const QString &info);

private:
    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_indexUrl;
};
