#include "qml/QmlGuiServerListModel.h"

#include "qml/QmlGuiServerListModelHelper.h"

QmlGuiServerListModel::QmlGuiServerListModel(QObject *parent)
    : QObject(parent), m_helper(new QmlGuiServerListModelHelper)
{
}
