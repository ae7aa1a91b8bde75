#include "qml/QmlGuiLoginModel.h"

#include "qml/QmlGuiLoginModelHelper.h"

QmlGuiLoginModel::QmlGuiLoginModel(const QString &changePasswordUrl, QObject *parent)
    : QObject(parent),
      m_helper(new QmlGuiLoginModelHelper(this)),
      m_changePasswordUrl(changePasswordUrl)
{
}

void QmlGuiLoginModel::clearAuthFailed()
{
    m_authFail = false;
    emit authFailedChanged();
}

void QmlGuiLoginModel::setAuthFailed()
{
    m_authFail = true;
    emit authFailedChanged();
}

void QmlGuiLoginModel::setFocusUserName()
{
    m_focusUserName = true;
    emit focusUserNameChanged();
}

void QmlGuiLoginModel::setShowIndicator(bool show)
{
    m_showIndicator = show;
    emit showIndicatorChanged();
}
