#include "qml/QmlGuiStatusModel.h"

#include "qml/QmlGuiStatusModelHelper.h"

QmlGuiStatusModel::QmlGuiStatusModel(const QString &whatsMyIpUrl, QObject *parent)
    : QObject(parent), m_helper(new QmlGuiStatusModelHelper), m_whatsMyIpUrl(whatsMyIpUrl)
{
}

void QmlGuiStatusModel::setShowStatusDrawer(bool show)
{
    m_showStatusDrawer = show;
    emit showStatusDrawerChanged();
}
