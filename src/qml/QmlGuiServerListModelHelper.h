#pragma once

#include "model/ServerSiteDetailsLists.h"

#include <QString>

class QmlGuiServerListModel;
class ServerSiteDetails;

// The server list's logic: the lists received last, the rebuild under the
// chosen order and filter, and the site to highlight.
class QmlGuiServerListModelHelper {
public:
    explicit QmlGuiServerListModelHelper(QmlGuiServerListModel *model);

    void setServerSiteDetailsLists(const ServerSiteDetailsLists &lists);
    // Highlights the site's row and remembers it; a site the filter hides
    // changes nothing.
    void selectServer(const ServerSiteDetails &serverSite);
    void selectCurrentServer();
    // Stores the order, sorts, filters and recreates every row.
    void refreshServerSitesView();

private:
    void storeServerSiteDetailsLists(const ServerSiteDetailsLists &lists);

    QmlGuiServerListModel *m_model;
    ServerSiteDetailsLists m_lists;
    QString m_rememberedServerId;
};
