#pragma once

class ServerSiteDetails;
class ServerSiteDetailsLists;

// The server list's logic: the list shown and the selected site.
class QmlGuiServerListModelHelper {
public:
    void setServerSiteDetailsLists(const ServerSiteDetailsLists &lists);
    void selectServer(const ServerSiteDetails &serverSite);
    void selectCurrentServer();
};
