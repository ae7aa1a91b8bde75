#include "qml/QmlGuiFirstPageLoginModel.h"

#include "qml/QmlGuiLoginModelHelper.h"

QmlGuiFirstPageLoginModel::QmlGuiFirstPageLoginModel(
    const QString &changePasswordUrl, QObject *parent)
    : QObject(parent),
      m_helper(new QmlGuiLoginModelHelper(this)),
      m_changePasswordUrl(changePasswordUrl)
{
}

void QmlGuiFirstPageLoginModel::clearAuthFailed()
{
    m_authFail = false;
    emit authFailedChanged();
}

void QmlGuiFirstPageLoginModel::setAuthFailed()
{
    m_authFail = true;
    emit authFailedChanged();
}

void QmlGuiFirstPageLoginModel::setFocusUserName()
{
    m_focusUserName = true;
    emit focusUserNameChanged();
}

void QmlGuiFirstPageLoginModel::setShowIndicator(bool show)
{
    m_showIndicator = show;
    emit showIndicatorChanged();
}
