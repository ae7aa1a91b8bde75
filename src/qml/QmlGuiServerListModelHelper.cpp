#include "qml/QmlGuiServerListModelHelper.h"

#include "model/ServerSiteDetails.h"
#include "model/ServerSiteDetailsLists.h"

#include <QDebug>

void QmlGuiServerListModelHelper::setServerSiteDetailsLists(const ServerSiteDetailsLists &)
{
    qDebug() << "QmlGuiServerListModelHelper::setServerSiteDetailsLists - not built yet";
}

void QmlGuiServerListModelHelper::selectServer(const ServerSiteDetails &serverSite)
{
    qDebug() << "QmlGuiServerListModelHelper::selectServer - not built yet:"
             << serverSite.serverSiteId();
}

void QmlGuiServerListModelHelper::selectCurrentServer()
{
    qDebug() << "QmlGuiServerListModelHelper::selectCurrentServer - not built yet";
}
