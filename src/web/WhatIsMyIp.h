#pragma once

#include "messaging/ConnectedState.h"
#include "web/SemanticVersion.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class KelvoranServerSite;
class QNetworkAccessManager;

// Detects the machine's public address, through the provider's service or a
// VPN server's API. The operations are virtual so that the handlers that call
// them can be tested with a double.
class WhatIsMyIp : public QObject {
    Q_OBJECT

public:
    WhatIsMyIp(QNetworkAccessManager *manager, const QString &programName,
        const SemanticVersion &version, const QString &defaultUrl, QObject *parent = nullptr);

    // The connection's site: its servers are not asked.
    virtual void setServerSite(const KelvoranServerSite &site);

public slots:
    // Starts a detection, or restarts the count of the running one.
    virtual void queryMyIp();

signals:
    void updateIp(ConnectedState::PublicIpDetectionState state, const QHostAddress &detectedIp,
        int cycleCounter);

private:
    QNetworkAccessManager *m_manager;
    QString m_programName;
    SemanticVersion m_version;
    QString m_defaultUrl;
};
