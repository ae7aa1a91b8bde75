/*
 * Keeps the lists received last and turns them into rows for the model. New lists and a changed
 * order or filter take the same path through refreshServerSitesView, which ends by highlighting
 * the remembered site. That site is kept by id, because row objects do not survive a rebuild.
 */
#include "qml/QmlGuiServerListModelHelper.h"

#include "model/ServerSiteDetails.h"
#include "qml/QmlGuiServerListModel.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"

QmlGuiServerListModelHelper::QmlGuiServerListModelHelper(QmlGuiServerListModel *model)
    : m_model(model)
{
}

void QmlGuiServerListModelHelper::setServerSiteDetailsLists(const ServerSiteDetailsLists &lists)
{
    storeServerSiteDetailsLists(lists);
    refreshServerSitesView();
}

void QmlGuiServerListModelHelper::selectServer(const ServerSiteDetails &serverSite)
{
    if (m_model->selectServer(serverSite))
        m_rememberedServerId = serverSite.serverSiteId();
}

void QmlGuiServerListModelHelper::selectCurrentServer()
{
    m_model->selectServerById(m_rememberedServerId);
}

void QmlGuiServerListModelHelper::refreshServerSitesView()
{
    // Reloads each site's settings first, so the sort and filter below see values stored since the
    // last rebuild.
    storeServerSiteDetailsLists(ServerSiteDetailsLists(m_lists));
    m_model->clearServerList();
    GuiServerSitesOrder *order = m_model->selectedOrder();
    GuiSettings().setServerSitesOrder(order);
    m_lists.sort(order->getComparator());
    m_model->setServerList(m_model->selectedFilterValue().apply(m_lists));
    selectCurrentServer();
}

void QmlGuiServerListModelHelper::storeServerSiteDetailsLists(const ServerSiteDetailsLists &lists)
{
    ServerSiteDetailsLists copy(lists);
    GuiSettings settings;
    for (int i = 0; i < copy.count(); ++i)
        copy.at(i).loadSiteSettings(settings);
    m_lists = copy;
}
