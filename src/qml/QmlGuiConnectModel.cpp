#include "qml/QmlGuiConnectModel.h"

#include "qml/QmlGuiConnectModelHelper.h"

QmlGuiConnectModel::QmlGuiConnectModel(QObject *parent, QWidget *dialogParent)
    : QObject(parent), m_helper(new QmlGuiConnectModelHelper), m_dialogParent(dialogParent)
{
}

void QmlGuiConnectModel::setShowConnectDrawer(bool show)
{
    m_showConnectDrawer = show;
    emit showConnectDrawerChanged();
}
