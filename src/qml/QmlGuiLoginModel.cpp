#include "qml/QmlGuiLoginModel.h"

#include "qml/QmlGuiLoginModelHelper.h"

QmlGuiLoginModel::QmlGuiLoginModel(const QString &changePasswordUrl, QObject *parent)
    : QObject(parent),
      m_helper(new QmlGuiLoginModelHelper(this)),
      m_changePasswordUrl(changePasswordUrl)
{
    setAbortString(QStringLiteral("Abort"));
    m_helper->clearAuthFailed();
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

void QmlGuiLoginModel::setUsername(const QString &username)
{
    m_username = username;
    emit usernameChanged();
}

void QmlGuiLoginModel::setPassword(const QString &password)
{
    m_password = password;
    emit passwordChanged();
}

void QmlGuiLoginModel::clearUsername()
{
    setUsername(QString());
}

void QmlGuiLoginModel::clearPassword()
{
    setPassword(QString());
}

void QmlGuiLoginModel::setRememberCredentials(bool remember)
{
    m_rememberCredentials = remember;
    emit rememberCredentialsChanged();
}

void QmlGuiLoginModel::setForgotPasswordLink(const QString &link)
{
    m_forgotPasswordLink = link;
    emit forgotPasswordLinkChanged();
}

void QmlGuiLoginModel::submitLogin(const QString &username, const QString &password, bool save)
{
    setShowIndicator(true);
    emit login(username, password, save);
}

void QmlGuiLoginModel::setShowIndicator(bool show)
{
    m_showIndicator = show;
    emit showIndicatorChanged();
}

void QmlGuiLoginModel::emitLogin()
{
    submitLogin(m_username, m_password, m_rememberCredentials);
}

void QmlGuiLoginModel::emitAbort()
{
    emit abort();
}

void QmlGuiLoginModel::setAbortString(const QString &text)
{
    m_abortString = text;
    emit abortStringChanged();
}
