#include "qml/QmlGuiConnectModelHelper.h"

#include "messaging/NewConfigDownloadedMessage.h"
#include "model/GuiServerFilter.h"
#include "model/ServerSiteDetails.h"
#include "model/ServerSiteDetailsLists.h"

#include <QDebug>

void QmlGuiConnectModelHelper::updateServerSiteLists(const ServerSiteDetailsLists &)
{
    qDebug() << "QmlGuiConnectModelHelper::updateServerSiteLists - not built yet";
}

void QmlGuiConnectModelHelper::loadConnectSettings()
{
    qDebug() << "QmlGuiConnectModelHelper::loadConnectSettings - not built yet";
}

void QmlGuiConnectModelHelper::refreshConnectSettings()
{
    qDebug() << "QmlGuiConnectModelHelper::refreshConnectSettings - not built yet";
}

void QmlGuiConnectModelHelper::selectStartupServerSite()
{
    qDebug() << "QmlGuiConnectModelHelper::selectStartupServerSite - not built yet";
}

void QmlGuiConnectModelHelper::setServerSite(
    const ServerSiteDetails &serverSite, const GuiServerFilter &)
{
    qDebug() << "QmlGuiConnectModelHelper::setServerSite - not built yet:"
             << serverSite.serverSiteId();
}

void QmlGuiConnectModelHelper::updateFavorite()
{
    qDebug() << "QmlGuiConnectModelHelper::updateFavorite - not built yet";
}

void QmlGuiConnectModelHelper::onNewConfigDownloaded(const NewConfigDownloadedMessage &)
{
    qDebug() << "QmlGuiConnectModelHelper::onNewConfigDownloaded - not built yet";
}
