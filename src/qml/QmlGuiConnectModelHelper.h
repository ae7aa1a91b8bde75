#pragma once

#include "model/GuiServerFilter.h"
#include "model/ServerSiteDetails.h"
#include "model/ServerSiteDetailsLists.h"
#include "settings/UserStatistics.h"

#include <QSharedPointer>
#include <QString>

#include <functional>

class AbstractSetupConnectWidget;
class ConnectionPreferences;
class OpenVpnConfigCipher;
class NewConfigDownloadedMessage;
class OsAbstraction;
class QmlGuiConnectModel;
class Settings;
class TunnelType;
class VpnBackend;
class VpnConnectionState;

// The connect screen's logic: which site is shown, which tunnel types it
// offers and which option strategy fills the rows; keeps the pinned-IP,
// favourite and auto-connect choices in the settings. Writes the model only
// through its setters.
class QmlGuiConnectModelHelper {
public:
    // model: not owned; it owns this helper.
    explicit QmlGuiConnectModelHelper(QmlGuiConnectModel *model);
    QmlGuiConnectModelHelper(const QmlGuiConnectModelHelper &) = delete;
    QmlGuiConnectModelHelper &operator=(const QmlGuiConnectModelHelper &) = delete;

    // Kept only to hand them to the settings dialog.
    void setOsAbstraction(OsAbstraction *osAbstraction) { m_osAbstraction = osAbstraction; }
    void setBackend(VpnBackend *backend) { m_backend = backend; }
    // Counted up when a connection is started.
    void setServerUsageStatistics(UserStatistics::Map *statistics) { m_statistics = statistics; }
    // A new connection state ends a start request: Connect follows the lists again.
    void setConnectionState(const QSharedPointer<VpnConnectionState> &state);
    // Shows why a start was refused; the GUI shell hands in its message box.
    // Until then the reason only goes to the log.
    void setWarningBox(const std::function<void(const QString &)> &warningBox)
    {
        m_warningBox = warningBox;
    }
    QSharedPointer<VpnConnectionState> connectionState() const { return m_state; }

    void updateServerSiteLists(const ServerSiteDetailsLists &lists);
    // After the default server changed: the next lists that are not empty
    // choose the start-up site again, once.
    void reselectStartupSite() { m_reselectStartupSite = true; }
    // Stored choice, else nearest to the stored location, else the default site.
    void selectStartupServerSite();
    void loadConnectSettings();
    void refreshConnectSettings();
    void setServerSite(const ServerSiteDetails &serverSite, const GuiServerFilter &filter);
    void updateFavorite();
    void onNewConfigDownloaded(const NewConfigDownloadedMessage &message);

    const ServerSiteDetails &currentSite() const { return m_currentSite; }
    QSharedPointer<AbstractSetupConnectWidget> strategy() const { return m_strategy; }
    void onOptionActivated();
    void onTunnelTypeActivated();
    void onPinServerIpClicked();
    void onRemoteIpClicked();
    void onRemoteIpForgetClicked();
    void storeFavorite(bool mark);
    void storeAutoConnectOnStartup();
    void updateServerSiteView();
    // Emits the model's startVpn with the choice the rows show.
    void startConnection();
    // Runs the settings dialog modally; after every close, saved or not, the
    // screen takes the new lists, start-up site, theme and rows.
    void openSettingsDialog();

private:
    void showServerSiteById(const QString &serverSiteId);
    void sortByProximity();
    void setCurrentSite(const ServerSiteDetails &site);
    void refreshCurrentSite();
    void updateTunnelTypes(const TunnelType *tunnelType);
    void switchTunnelType(const TunnelType *tunnelType);
    void updatePinnedIpRows(Settings &settings);
    void updateDedicatedIpRows();
    void showStoredAutoConnect();
    QSharedPointer<ConnectionPreferences> buildOpenVpnPreferences(
        const OpenVpnConfigCipher &option) const;
    QString unusableSecureTunnel() const;
    void endStartRequest();

    QmlGuiConnectModel *m_model;
    ServerSiteDetails m_currentSite;
    GuiServerFilter m_filter;
    OsAbstraction *m_osAbstraction = nullptr;
    QSharedPointer<VpnConnectionState> m_state;
    VpnBackend *m_backend = nullptr;
    UserStatistics::Map *m_statistics = nullptr;
    ServerSiteDetailsLists m_lists;
    QSharedPointer<AbstractSetupConnectWidget> m_strategy;
    bool m_reselectStartupSite = false;
    // Connect stays disabled from a start request until its outcome arrives.
    bool m_startRequested = false;
    std::function<void(const QString &)> m_warningBox;
};
