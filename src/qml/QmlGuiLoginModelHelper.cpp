#include "qml/QmlGuiLoginModelHelper.h"

#include "qml/VpnFrontendLoginModelInterface.h"

#include <QDebug>

QmlGuiLoginModelHelper::QmlGuiLoginModelHelper(VpnFrontendLoginModelInterface *model)
    : m_model(model)
{
}

void QmlGuiLoginModelHelper::setAuthFailed(bool failed)
{
    if (failed)
        m_model->setAuthFailed();
    else
        m_model->clearAuthFailed();
}

void QmlGuiLoginModelHelper::setCredentials(const QString &, const QString &, bool)
{
    qDebug() << "QmlGuiLoginModelHelper::setCredentials - not built yet";
}

void QmlGuiLoginModelHelper::setFocusUserName()
{
    m_model->setFocusUserName();
}
