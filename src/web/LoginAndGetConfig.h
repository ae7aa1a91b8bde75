#pragma once

#include <QObject>
#include <QString>

class KelvoranAPIClient;

// The backend's login facade while no VPN runs. The account is checked when a
// tunnel logs in, so a login here only tells the engine at once that the
// configuration it has is the one to show; the other signals are the facade's
// answers to the engine's slots and nothing here emits them yet.
class LoginAndGetConfig : public QObject {
    Q_OBJECT

public:
    // Built with the account client the engine holds; no operation needs it
    // yet, since the account query runs once a tunnel has logged in.
    explicit LoginAndGetConfig(KelvoranAPIClient *client);

    // Virtual so that the process states can be tested with a recording double.
    virtual void login(const QString &user, const QString &password);

signals:
    void authFailed(const QString &error);
    void configurationReceived();
    void newConfigurationDownloaded();
    void configurationNotDownloaded(const QString &error);
};
