#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConnectionPreferences;
class OsAbstraction;
class QWidget;
class Settings;
class VpnBackend;
class VpnStartupResult;

// The one way the GUI asks the backend for a connection, and answers a start-up
// result that asks to try again. Made for one call; none of the three is owned.
class GuiVpnStartup : public QObject {
    Q_OBJECT

public:
    GuiVpnStartup(VpnBackend *backend, Settings *settings, OsAbstraction *os);

    // Refreshes the site's per-site settings, then sends the request.
    void startVpn(const QSharedPointer<ConnectionPreferences> &preferences, const QString &username,
        const QString &password, bool savePassword);
    // True when the connection runs or a new request went out; false when the
    // attempt ends. May show modal boxes on the parent.
    bool handleStartupResult(QWidget *parent, const VpnStartupResult &result,
        const QString &username, const QString &password, bool savePassword);

private:
    bool askToSkipRoutingCheck(QWidget *parent) const;
    void showWireGuardMissing(QWidget *parent) const;
    bool resend(const VpnStartupResult &result, const QString &username, const QString &password,
        bool savePassword, bool skipRoutingCheck);

    VpnBackend *m_backend;
    Settings *m_settings;
    OsAbstraction *m_os;
};
