#include "qml/QmlGuiLoadingModel.h"

#include "qml/QmlGuiLoadingModelHelper.h"

QmlGuiLoadingModel::QmlGuiLoadingModel(QObject *parent)
    : QObject(parent), m_helper(new QmlGuiLoadingModelHelper)
{
}

void QmlGuiLoadingModel::setShowLoadingDrawer(bool show)
{
    m_showLoadingDrawer = show;
    emit showLoadingDrawerChanged();
}

void QmlGuiLoadingModel::setTimeoutWarning(bool warning)
{
    m_timeoutWarning = warning;
    emit timeoutWarningChanged();
}

void QmlGuiLoadingModel::clearMessageList()
{
    for (QObject *message : qAsConst(m_messageList))
        message->deleteLater();
    m_messageList.clear();
    emit messageListChanged();
}
