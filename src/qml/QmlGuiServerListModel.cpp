/*
 * Fills the server, filter and sort lists that QML shows and tracks which entry of each is
 * selected. The constructor loads rows from the cached server lists and the box texts from the
 * settings; after that the helper rebuilds the rows by calling clearServerList, setServerList and
 * selectServerById in that order. A click travels the other way: the current filter is saved and
 * the row's site leaves through serverSiteSelected. Rows and entries are created here, marked as
 * owned by C++, and deleted here.
 */
#include "qml/QmlGuiServerListModel.h"

#include "model/ServerSiteDetailsLists.h"
#include "qml/QmlGuiServerListModelHelper.h"
#include "settings/GuiServerSitesOrder.h"
#include "settings/GuiSettings.h"

#include <QDebug>
#include <QQmlEngine>

namespace {

// The lists own their items; QML must never collect one.
template<typename T> T *keptByCpp(T *item)
{
    // The objects are made without passing a parent, and the engine may take over a parentless
    // object that an invokable returns, so ownership is fixed before QML sees the pointer.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

} // namespace

QmlGuiServerListModel::QmlGuiServerListModel(QObject *parent)
    : QObject(parent), m_helper(new QmlGuiServerListModelHelper(this))
{
    const ServerSiteDetailsLists &cached = globalServerSiteDetailsLists();
    setServerList(cached.serverSites());
    // With an empty cache a default site is used, because constFirst needs a non-empty list.
    m_firstServer.reset(keptByCpp(new QmlGuiServer(
        cached.isEmpty() ? ServerSiteDetails() : cached.serverSites().constFirst())));
    m_selectedServer = m_firstServer.data();
    m_firstSorting.reset(
        keptByCpp(new QmlGuiSorting(GuiServerSitesOrder::availableOrders().constFirst())));
    m_selectedSorting = m_firstSorting.data();
    m_firstFilter.reset(keptByCpp(new QmlGuiServerFilter(GuiServerFilter())));
    m_selectedFilter = m_firstFilter.data();
    // The box texts set by the two load calls come from the settings, not from the selections made
    // above.
    loadFilters();
    loadSortings();
}

QmlGuiServerListModel::~QmlGuiServerListModel()
{
    qDeleteAll(m_serverList);
    qDeleteAll(m_filterList);
    qDeleteAll(m_sortList);
}

void QmlGuiServerListModel::setSelectedServer(QmlGuiServer *server)
{
    m_selectedServer = server;
    emit selectedServerChanged();
}

void QmlGuiServerListModel::setSelectedSorting(QmlGuiSorting *sorting)
{
    m_selectedSorting = sorting;
    emit selectedSortingChanged();
}

void QmlGuiServerListModel::setSelectedFilter(QmlGuiServerFilter *filter)
{
    m_selectedFilter = filter;
    emit selectedFilterChanged();
}

void QmlGuiServerListModel::serverClicked(QmlGuiServer *selectedServer)
{
    // Without a row nothing is saved or emitted.
    if (!selectedServer) {
        qDebug() << "QmlGuiServerListModel::serverClicked - no row";
        return;
    }
    const GuiServerFilter filter = selectedFilterValue();
    GuiSettings().setServerSiteFilter(filter);
    emit serverSiteSelected(selectedServer->serverSite(), filter);
}

void QmlGuiServerListModel::refreshServerSitesView()
{
    m_helper->refreshServerSitesView();
}

void QmlGuiServerListModel::clearServerList()
{
    // The views let go of the rows before they are deleted.
    const QList<QObject *> rows = m_serverList;
    m_serverList.clear();
    emit serverListChanged();
    qDeleteAll(rows);
}

void QmlGuiServerListModel::setServerList(const QList<ServerSiteDetails> &sites)
{
    // Rows are appended, so a caller that wants a fresh list runs clearServerList first; the
    // signal follows once, after the last row.
    for (const ServerSiteDetails &site : sites)
        m_serverList << keptByCpp(new QmlGuiServer(site));
    emit serverListChanged();
}

void QmlGuiServerListModel::clearSortList()
{
    qDeleteAll(m_sortList);
    m_sortList.clear();
    emit sortListChanged();
}

void QmlGuiServerListModel::addSorting(GuiServerSitesOrder *order)
{
    m_sortList << keptByCpp(new QmlGuiSorting(order));
    emit sortListChanged();
}

void QmlGuiServerListModel::addFilter(const GuiServerFilter &filter)
{
    m_filterList << keptByCpp(new QmlGuiServerFilter(filter));
    emit filterListChanged();
}

void QmlGuiServerListModel::setCurrentTextSortBox(const QString &text)
{
    m_currentTextSortBox = text;
    emit currentTextSortBoxChanged();
}

void QmlGuiServerListModel::setCurrentTextFilterBox(const QString &text)
{
    m_currentTextFilterBox = text;
    emit currentTextFilterBoxChanged();
}

GuiServerSitesOrder *QmlGuiServerListModel::selectedOrder() const
{
    // The pointer is null after clearSortList has deleted the selected entry, as QPointer resets
    // itself.
    return m_selectedSorting ? m_selectedSorting->order() : GuiServerSitesOrder::customFirst();
}

GuiServerFilter QmlGuiServerListModel::selectedFilterValue() const
{
    return m_selectedFilter ? m_selectedFilter->filter() : GuiServerFilter();
}

bool QmlGuiServerListModel::selectServerById(const QString &id)
{
    for (QObject *row : qAsConst(m_serverList)) {
        // The cast holds because setServerList puts only QmlGuiServer objects in this list.
        auto *server = static_cast<QmlGuiServer *>(row);
        if (server->serverId() == id) {
            setSelectedServer(server);
            return true;
        }
    }
    // The earlier selection stays as it was.
    return false;
}

bool QmlGuiServerListModel::selectServer(const ServerSiteDetails &site)
{
    return selectServerById(site.serverSiteId());
}

void QmlGuiServerListModel::on_dismiss_clicked()
{
    emit dismissed();
}

void QmlGuiServerListModel::loadFilters()
{
    for (const GuiServerFilter &filter : GuiServerFilter::allFilters())
        addFilter(filter);
    setCurrentTextFilterBox(GuiSettings().serverSiteFilter().displayName());
}

void QmlGuiServerListModel::loadSortings()
{
    clearSortList();
    for (GuiServerSitesOrder *order : GuiServerSitesOrder::availableOrders())
        addSorting(order);
    setCurrentTextSortBox(GuiSettings().serverSitesOrder()->displayName());
}
