#pragma once

#include "settings/UserStatistics.h"

#include <QSharedPointer>

class GuiServerFilter;
class NewConfigDownloadedMessage;
class OsAbstraction;
class ServerSiteDetails;
class ServerSiteDetailsLists;
class VpnBackend;
class VpnConnectionState;

// The connect screen's logic: the current server site, the stored connection
// choice and the last connection state.
class QmlGuiConnectModelHelper {
public:
    void setOsAbstraction(OsAbstraction *osAbstraction) { m_osAbstraction = osAbstraction; }
    void setBackend(VpnBackend *backend) { m_backend = backend; }
    // Counted up when a connection is started.
    void setServerUsageStatistics(UserStatistics::Map *statistics) { m_statistics = statistics; }
    void setConnectionState(const QSharedPointer<VpnConnectionState> &state) { m_state = state; }
    QSharedPointer<VpnConnectionState> connectionState() const { return m_state; }

    void updateServerSiteLists(const ServerSiteDetailsLists &lists);
    void loadConnectSettings();
    void refreshConnectSettings();
    void selectStartupServerSite();
    void setServerSite(const ServerSiteDetails &serverSite, const GuiServerFilter &filter);
    void updateFavorite();
    void onNewConfigDownloaded(const NewConfigDownloadedMessage &message);

private:
    OsAbstraction *m_osAbstraction = nullptr;
    VpnBackend *m_backend = nullptr;
    UserStatistics::Map *m_statistics = nullptr;
    QSharedPointer<VpnConnectionState> m_state;
};
