#pragma once

#include <QObject>
#include <QString>

// The backend's login facade while no VPN runs; the web services implement it.
class LoginAndGetConfig : public QObject {
    Q_OBJECT

public:
    virtual void login(const QString &user, const QString &password) = 0;

signals:
    void authFailed(const QString &error);
    void configurationReceived();
    void newConfigurationDownloaded();
    void configurationNotDownloaded(const QString &error);
};
